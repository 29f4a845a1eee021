// What a folder walk leaves out beyond the page's name and extension filters: version-control
// folders, paths that ignore files name, hidden entries, excluded folder names, path globs and
// binary files. The rules are data the walk consults; with none of them on, the walk is the
// page's own expansion, unchanged.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qm {

struct CWalkRules {
  bool skipVcs = false;          // the folders in kVcsFolders
  bool readIgnoreFiles = false;  // .gitignore (with git's own files), .ignore, .quillmendignore
  bool skipHidden = false;       // names that begin with a dot
  bool skipBinary = false;       // files with a NUL byte in their first kBinaryProbeBytes
  // Gitignore-style globs against the path relative to the folder being expanded: a file must
  // match one of those without "!" (when there are any); an entry that matches one with "!" is
  // left out, and a folder so left out is not walked.
  std::vector<std::string> globs;
  std::vector<std::string> excludeDirs;  // folder base names that are not walked

  bool Any() const {
    return skipVcs || readIgnoreFiles || skipHidden || skipBinary || !globs.empty() || !excludeDirs.empty();
  }
};

inline constexpr const char* kVcsFolders[] = {".git", ".hg", ".svn", ".bzr", "_darcs", "CVS"};
// As grep and ripgrep decide: a NUL byte among the first bytes read.
inline constexpr size_t kBinaryProbeBytes = 8192;

// Whether the open file's first kBinaryProbeBytes hold a NUL byte (read with pread, so the
// file's offset stays where it is). False when it cannot be read.
bool StartsBinary(int fd);

// The rules prepared for one expansion: each walked folder's repository (or, outside one, a
// repository-less matcher rooted at the folder), the ignore files read so far, the globs.
class CWalkFilter {
 public:
  explicit CWalkFilter(const CWalkRules& rules);
  ~CWalkFilter();
  CWalkFilter(const CWalkFilter&) = delete;
  CWalkFilter& operator=(const CWalkFilter&) = delete;

  // Before the folder at root (as the item list names it) is walked. False when the ignore
  // rules cannot be prepared for it; problem then says why (the walk goes on without them).
  bool BeginRoot(const std::string& root, std::string& problem);
  // A folder of the walk is being listed: rel is its path below the root ("" for the root),
  // dirFd the open folder (its .ignore and .quillmendignore are read through it).
  void EnterFolder(int dirFd, const std::string& rel);
  // Whether the entry name of the open folder dirFd, at rel below the root, is left out; why
  // (when not null) then names the rule: "vcs", "hidden", "binary", "--exclude-dir NAME",
  // "glob !GLOB", "glob: no -g matched", or the ignore file, line and pattern ("sub/.gitignore:3: build/").
  bool LeavesOut(int dirFd, const std::string& name, const std::string& rel, bool isDir, std::string* why);

 private:
  struct CImpl;
  std::unique_ptr<CImpl> impl;
};

}  // namespace qm
