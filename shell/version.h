#pragma once

#include "foundation/version_info.h"

namespace qm::shell {
// The application's title (its string 102).
inline constexpr const char* kAppTitle = "Quillmend v" QM_VERSION;
}  // namespace qm::shell
