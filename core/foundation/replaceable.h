// The probe run before a file is replaced, an item renamed or an entry wiped: waits a little
// for the entry to become writable and checks that it can be renamed.
#pragma once

#include <string>

// False for "." and ".." names, missing entries, entries that stay unwritable for waitMs
// (the owner's write bit is set meanwhile, pumping events every 10 ms), and entries whose trial
// rename fails. The trial rename never replaces an existing entry. Unless skipOpenTest, a file
// must also open for reading and writing.
bool IsReplaceable(const std::string& path, bool skipOpenTest, unsigned waitMs);
