// What a folder walk leaves out beyond the page's name and extension filters: version-control
// folders, paths that ignore files name, hidden entries, excluded folder names, path globs and
// binary files. The rules are data the walk consults; with none of them on, the walk is the
// page's own expansion, unchanged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/purpose.h"

namespace qm {

struct CWalkRules {
  bool skipVcs = false;          // the folders in kVcsFolders
  bool readIgnoreFiles = false;  // .gitignore (with git's own files), .ignore, .quillmendignore
  bool skipHidden = false;       // names that begin with a dot
  // Files that StartsBinary (foundation/binary_probe.h) calls binary are left out of the walk,
  // and so of the list, not only left unchanged.
  bool leaveOutBinary = false;
  // Gitignore-style globs against the path relative to the folder being expanded: a file must
  // match one of those without "!" (when there are any); an entry that matches one with "!" is
  // left out, and a folder so left out is not walked.
  std::vector<std::string> globs;
  std::vector<std::string> excludeDirs;  // folder base names that are not walked
  // How the ignore files are asked, not what they leave out: on, each .gitignore the walk reads
  // (and git's own files) is handed to libgit2 as it is, once; off, libgit2 looks at every
  // ignore file on the disk again for every entry (the tests compare the two).
  bool ignoreFilesInMemory = true;
  // Whether a held file is first asked, without libgit2, if any of its lines can match an entry
  // at all (items/ignore_sieve.h); off, libgit2 is asked of every entry (the tests compare).
  bool sieveIgnoreFiles = true;

  bool Any() const {
    return skipVcs || readIgnoreFiles || skipHidden || leaveOutBinary || !globs.empty() || !excludeDirs.empty();
  }
};

// The rules a walk for purpose takes, from those the user asked for (requested). A search, a
// replacement and a dry run take them all but the binary one: they search binary files and
// leave them unchanged, so a binary file is not left out of their walk. A list takes them all.
// A wipe, and the list of what it destroys, take none: the wipe destroys everything below and
// including the folders it is given, whatever a search would leave alone (the repository's own
// folder, what ignore files name, hidden and binary files). Undo walks no folder.
CWalkRules WalkRulesFor(Purpose purpose, const CWalkRules& requested);
// Whether the walk for purpose enters links to folders when asked to (-L). A wipe destroys what
// lies below the named folders: a link found there is wiped as the link, never entered, or it
// would destroy a folder outside the tree that the link points to.
inline bool FollowsLinksFor(Purpose purpose, bool requested) { return requested && !WalksEverything(purpose); }
// Whether a link to a folder that the user named (command line, drop, --files-from) is walked
// like its target, as grep -r and rg walk it. Not by a wipe: it destroys the link it was given,
// never what the link points to.
inline bool EntersNamedLinksFor(Purpose purpose) { return !WalksEverything(purpose); }

inline constexpr const char* kVcsFolders[] = {".git", ".hg", ".svn", ".bzr", "_darcs", "CVS"};

// The ignore files a folder's listing showed, so that no folder is asked for a file it lacks.
struct CIgnoreFilesSeen {
  bool gitignore = false, ignore = false, quillmendignore = false;
  // Records name when it is one of the three.
  void Note(const std::string& name);
};

// The ignore files held in memory that reach a folder, the deepest first (CWalkFilter's own).
struct CIgnoreChain;

// What the ignore rules of a folder's entries need, as the walk learns it on the way down.
struct CFolderRules {
  bool reached = false;  // some ignore rule can apply to the folder's entries
  // Every file whose rules reach the entries is in chain (git's own files and .gitignore files
  // the walk read, none of the tool's own), so libgit2 need not look at the disk for each entry.
  bool inMemory = false;
  std::shared_ptr<const CIgnoreChain> chain;
};

// libgit2's functions (items/git_library.h), and where a walk takes them from: a function that
// returns them, or null with problem saying why.
struct CGitLibrary;
using GitLoader = const CGitLibrary* (*)(std::string& problem);

// The rules prepared for one expansion: each walked folder's repository (or, outside one, a
// repository-less matcher rooted at the folder), the ignore files read so far, the globs.
//
// One walk may list folders on several threads: BeginRoot runs while no folder of the root is
// being listed; EnterFolder and LeavesOut may run on any thread at once, each thread with its
// own CThread (libgit2's handles are never shared between threads).
class CWalkFilter {
 public:
  // load: where libgit2 comes from, asked when a rule first needs it; null for the library the
  // build was made against (GitLibrary). A test gives one that fails.
  explicit CWalkFilter(const CWalkRules& rules, GitLoader load = nullptr);
  ~CWalkFilter();
  CWalkFilter(const CWalkFilter&) = delete;
  CWalkFilter& operator=(const CWalkFilter&) = delete;

  // One thread's matchers. Made by NewThread, used by that thread only, freed before the filter.
  class CThread;
  struct CThreadDeleter {
    void operator()(CThread* thread) const;
  };
  using CThreadPtr = std::unique_ptr<CThread, CThreadDeleter>;
  CThreadPtr NewThread();

  // Before the folder at root (as the item list names it) is walked. False when the rules
  // cannot be prepared for it (libgit2 cannot be loaded, an ignore file above it cannot be
  // read); problem then says why, and the folder must not be walked without them.
  bool BeginRoot(const std::string& root, std::string& problem);
  // A folder of the walk is being listed: rel is its path below the root ("" for the root),
  // dirFd the open folder (its ignore files, those seen says it holds, are read through it).
  // parent: what EnterFolder returned for the parent (ignored for the root). Where no rule can
  // apply to the folder's entries, LeavesOut does not ask libgit2 about them. problem is set
  // when an ignore file the folder holds is there but cannot be read: its rules cannot be
  // applied, and the walk must not go on as if it had none.
  CFolderRules EnterFolder(CThread& thread, int dirFd, const std::string& rel, const CIgnoreFilesSeen& seen,
                           const CFolderRules& parent, std::string& problem);
  // Whether the entry name of the open folder dirFd, at rel below the root, is left out; why
  // (when not null) then names the rule: "vcs", "hidden", "binary", "--exclude-dir NAME",
  // "glob !GLOB", "glob: no -g matched", or the ignore file by its whole path (below the root
  // resolved), line and pattern ("/home/u/src/sub/.gitignore:3: build/"); "ignore files" when
  // no single rule can be named.
  // folder: what EnterFolder said of the entry's folder. regular: the listing showed a regular
  // file (not a link), so neither libgit2 nor the binary probe needs a look at its type.
  bool LeavesOut(CThread& thread, int dirFd, const std::string& name, const std::string& rel, bool isDir,
                 bool regular, const CFolderRules& folder, std::string* why);

 private:
  struct CImpl;
  std::unique_ptr<CImpl> impl;
};

}  // namespace qm
