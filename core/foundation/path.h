// Paths as the program sees them: POSIX paths, "/" the only separator (a backslash is an
// ordinary character of a Linux name), no drive.
#pragma once

#include <string>

namespace qm {

// The longest path the program handles, in characters. A longer path is refused, never cut:
// a truncated path can name a different file.
constexpr size_t kMaxPathLength = 4095;

struct CPathParts {
  std::string drive;      // always empty on POSIX
  std::string directory;  // without trailing separators; empty for "/x" and for a bare name
  std::string baseName;   // last component without its extension
  std::string name;       // last component
  std::string extension;  // after the last dot of the last component, without the dot
};

// Takes the path apart; false for a null path or one longer than kMaxPathLength.
bool SplitPath(const char* path, CPathParts& parts);
inline bool SplitPath(const std::string& path, CPathParts& parts) { return SplitPath(path.c_str(), parts); }

// The path without trailing slashes, "/" kept: "L/" names the entry L itself (a link to a folder
// stays the link).
std::string WithoutTrailingSlashes(const std::string& path);

// dir + "/" + name, without doubling the separator of a dir given with trailing slashes ("/" +
// name below the root); name alone below an empty dir (a path relative to nothing).
std::string JoinPath(const std::string& dir, const std::string& name);

// The directory holding the path's last component: "/d" for "/d/f", "/" for "/f", empty for a
// bare name (and for a path SplitPath refuses).
std::string DirectoryPart(const std::string& path);
// The same as the prefix of a new name in that directory: "/d/", "/" or empty.
std::string DirectoryPrefix(const std::string& path);

// What a path names, following links. Missing: null, too long, ".", "..", a path whose name
// part is "." or "..", or nothing there (stat fails, errno says why).
enum class PathKind { Missing = 0, File = 1, Folder = 2 };
PathKind GetPathKind(const char* path);
inline PathKind GetPathKind(const std::string& path) { return GetPathKind(path.c_str()); }

// True when the name part of the path (after trailing slashes) is "." or "..", or the path
// itself is one of them.
bool IsDotName(const char* path);

}  // namespace qm
