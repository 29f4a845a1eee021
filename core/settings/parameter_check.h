// A parameter file judged before it is loaded. Loading takes what fits and quietly leaves the
// rest, as the desktop program wants; a terminal user is told instead when the file does not
// hold exactly the records the pages expect.
#pragma once

#include <string>

#include "settings/parameter_file.h"

namespace qm {

// Reads the file as LoadParameterFile would, without changing any variable. Returns "" when
// it holds exactly one matching record for every preset of the pages, else what is wrong: it
// cannot be opened or is not a regular file, a record count or a record's kind or length does
// not match, the file ends inside a record, or bytes follow the last record.
std::string CheckParameterFile(const std::string& path, const CSettingsPages& pages);
// The same judgement of a file's bytes, read before (ReadParameterBytes).
std::string CheckParameterBytes(const std::string& bytes, const CSettingsPages& pages);

}  // namespace qm
