#pragma once

namespace qm::shell {
// The application's title (its string 102).
inline constexpr const char* kAppTitle = "Quillmend v2.03";
}  // namespace qm::shell
