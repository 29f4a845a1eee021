// The check made before a file is replaced, an item renamed or an entry wiped. It asks the file
// system and changes nothing: a trial rename or a permission change would open a window in which
// the user's file has another name or other rights.
#pragma once

#include <string>

namespace qm {

// The entry name of the opened folder dir can be replaced: the folder is writable and searchable
// (by the effective ids), the entry exists (not followed if a link) and, unless skipOpenTest,
// may be read. False with errno set otherwise.
bool IsReplaceable(int dir, const std::string& name, bool skipOpenTest);

}  // namespace qm
