#include "items/walk_rules.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "foundation/binary_probe.h"
#include "foundation/path.h"
#include "items/git_library.h"
#include "items/ignore_sieve.h"
#include "platform/dir_ops.h"

namespace qm {

namespace {

struct CRepoHandle {
  git_repository* repo = nullptr;
  const CGitLibrary* git = nullptr;  // the library repo came from
  CRepoHandle() = default;
  CRepoHandle(const CRepoHandle&) = delete;
  CRepoHandle& operator=(const CRepoHandle&) = delete;
  ~CRepoHandle() { Reset(); }
  void Reset() {
    if (repo) git->repository_free(repo);
    repo = nullptr;
  }
  // Where from's function that makes a repository writes it; the handle frees it through from.
  git_repository** Fill(const CGitLibrary* from) {
    Reset();
    git = from;
    return &repo;
  }
};

std::string GitError(const CGitLibrary& git) {
  const git_error* e = git.error_last();
  return e && e->message ? e->message : "libgit2 failed";
}

std::string RealPath(const std::string& path) {
  std::string resolved;
  return os::ResolvedPath(path, resolved) ? resolved : std::string();
}

// The lines that are patterns (git skips blank lines and comments), each with its line number.
std::vector<std::pair<int, std::string>> PatternLines(const std::string& text) {
  std::vector<std::pair<int, std::string>> lines;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    lines.emplace_back(number, line);
  }
  return lines;
}

// How an ignore file was read: its text is there; there is no such file of its own (nothing
// there, a link where links are not followed, a folder, /dev/null); or it is there and could not
// be read (errno says why), so the rules it holds cannot be applied.
enum class IgnoreRead { Read, NotAFile, Failed };

IgnoreRead ReadOpened(os::CFd fd, std::string& text) {
  struct stat st;
  if (!os::StatOpen(fd.Get(), st)) return IgnoreRead::Failed;
  if (!S_ISREG(st.st_mode)) {
    errno = 0;  // there, but no file: not absent
    return IgnoreRead::NotAFile;
  }
  return os::ReadWhole(fd.Get(), text) ? IgnoreRead::Read : IgnoreRead::Failed;
}

IgnoreRead ReadIgnoreFileAt(int dir, const std::string& name, std::string& text) {
  os::CFd fd = os::OpenAt(dir, name, O_RDONLY | O_NONBLOCK);
  if (!fd) return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? IgnoreRead::NotAFile : IgnoreRead::Failed;
  return ReadOpened(std::move(fd), text);
}

IgnoreRead ReadIgnoreFilePath(const std::string& path, std::string& text) {
  os::CFd fd = os::OpenPath(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return errno == ENOENT || errno == ENOTDIR ? IgnoreRead::NotAFile : IgnoreRead::Failed;
  return ReadOpened(std::move(fd), text);
}

bool ReadFilePath(const std::string& path, std::string& text) {
  return ReadIgnoreFilePath(path, text) == IgnoreRead::Read;
}

// Why the rules of the ignore file shown as name cannot be applied (after IgnoreRead::Failed).
std::string NotRead(const std::string& name) {
  return "ignore file " + name + " not read: " + std::strerror(errno);
}

// A folder's path as a glob that matches only itself: a folder named "*" or "[ab]" must anchor
// its rules to itself, not to every folder its name would match.
std::string GlobEscaped(const std::string& path) {
  // A leading "!" or "#" would make the line a negation or a comment.
  std::string out = !path.empty() && (path[0] == '!' || path[0] == '#') ? "\\" : "";
  for (char c : path) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Whether an ignore file's text may hold a rule. Erring towards yes costs only a question to
// libgit2; erring towards no would keep what git leaves out, so only what git surely skips
// (empty lines and comments) counts as no rule.
bool HasRules(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at && text[at] != '#') return true;
    at = end + 1;
  }
  return false;
}

// A pattern of the ignore file in the folder dir (relative to the top, "" for the top) as the
// same pattern written at the top: what has no slash but a trailing one matches at any depth
// below dir, what has one is anchored at dir. Negation and the folder-only slash stay.
std::string PatternAtTop(const std::string& line, const std::string& dir) {
  if (dir.empty()) return line;
  bool negated = !line.empty() && line[0] == '!';
  std::string body = negated ? line.substr(1) : line;
  bool folderOnly = !body.empty() && body.back() == '/';
  if (folderOnly) body.pop_back();
  bool anchored = body.find('/') != std::string::npos;
  if (!body.empty() && body[0] == '/') body.erase(0, 1);
  std::string out = negated ? "!" : "";
  out += GlobEscaped(dir) + (anchored ? "/" : "/**/") + body;
  if (folderOnly) out += '/';
  return out;
}

// libgit2 counts a repository's own folder as ignored; walked on request, it is not.
bool InsideGitFolder(const std::string& path) {
  return path == ".git" || path.rfind(".git/", 0) == 0 || path.find("/.git/") != std::string::npos ||
         (path.size() >= 5 && path.compare(path.size() - 5, 5, "/.git") == 0);
}

}  // namespace

// One ignore file held in memory, then the next consulted when it has no say: the deeper file
// first, git's own files last.
struct CIgnoreChain {
  size_t source;     // in CWalkFilter::CImpl::sources
  std::string base;  // the file's folder below the work tree's top, "" or ending in "/"
  bool mayNegate;    // a line of it may begin with "!"
  // Proves, without libgit2, that no line of the file matches a path (null: libgit2 is asked).
  std::shared_ptr<const CIgnoreSieve> sieve;
  std::shared_ptr<const CIgnoreChain> next;
};

class CWalkFilter::CThread {
 public:
  CRepoHandle repo;      // the root's repository, or the matcher rooted at it
  CRepoHandle probe;     // one pattern at a time, for the explanation
  CRepoHandle included;  // the globs without "!"
  CRepoHandle excluded;  // the globs with "!", without it
  unsigned root = 0;     // the root repo was opened for (CImpl::root)
  bool globsMade = false;
  size_t appliedBatches = 0;  // CImpl::batches already added to repo
  // For each ignore file held in memory (by CImpl::sources), made when first needed: its
  // text behind a first line "!*", so that an entry no line matches is kept there and libgit2
  // says "ignored" only for a line that leaves the entry out; and behind "*" where it may
  // negate, so that "kept" there means a "!" line took the entry back.
  struct CMemoryFile {
    CRepoHandle leaving, keeping;
    bool made = false, usable = false;
  };
  std::vector<std::unique_ptr<CMemoryFile>> memory;
  size_t memoryMade = 0;
  unsigned memoryRoot = 0;
};

struct CWalkFilter::CImpl {
  CWalkRules rules;
  GitLoader load = nullptr;          // where libgit2 comes from
  const CGitLibrary* git = nullptr;  // loaded by StartGit, when a rule first needs it
  bool gitStarted = false;
  // A private folder for the matchers that must see no user's file: their work tree (empty)
  // and a configuration without a global excludes file.
  std::string scratch;  // guarded by scratchMutex
  std::mutex scratchMutex;
  std::string includedText, excludedText;  // the globs, one a line, "!" removed
  bool globsReady = false;                 // the glob matchers can be made (checked on the first root)

  // The root being walked and where its ignore rules come from; written by BeginRoot only,
  // while no thread lists a folder.
  unsigned root = 0;         // counts BeginRoot calls, so a thread knows when to reopen
  bool ignoreReady = false;  // the root's ignore rules could be prepared
  bool realRepo = false;     // the root lies in a repository (else a matcher is rooted at it)
  std::string workdir;       // the repository's work tree (or the root), ending in "/"
  std::string rootInRepo;    // the root's path below workdir, "" or ending in "/"
  std::string rootReal;      // the root, resolved
  // Some rule of a file that applies to every entry of the root (the global excludes file,
  // info/exclude, a .gitignore or the tool's own file in a folder above) can match.
  bool aboveReached = false;

  struct CRule {
    // The whole path: a front end shows it as its user named the folder (the walk knows only
    // the folder resolved).
    std::string file;
    int line;
    std::string text, atTop;
  };
  // The tool's own rules in the order they were read, and the same as batches of lines that
  // each thread adds to its matcher before it asks about an entry. Guarded by mutex; the count
  // of batches is readable without it.
  std::mutex mutex;
  std::vector<CRule> ownRules;
  std::vector<std::string> batches;
  std::atomic<size_t> batchCount{0};

  // libgit2 answers a question about a path in a work tree only after it has looked at the
  // path and at every ignore file above it on the disk (five stat calls for an entry three
  // folders deep). Each ignore file the walk reads is also given to libgit2 as it is, in
  // matchers of its own that have no work tree, and asked about the path below its folder
  // without a look at the disk: the deepest file that has a say decides, then the next up,
  // then info/exclude and the global file, in git's order. The walk never enters a folder the
  // rules leave out, so no entry it asks about lies below one. Held this way only where no
  // file of the tool's own reaches and the root lies in no left-out folder; elsewhere the
  // repository answers. Guarded by mutex, as the batches above.
  std::vector<std::string> sources;
  bool memoryReady = false;  // the rules that reach the root are all in rootChain
  std::shared_ptr<const CIgnoreChain> rootChain;

  ~CImpl() {
    if (!scratch.empty()) {
      os::RemovePath(scratch + "/config", false);
      os::RemovePath(scratch + "/tree", true);
      os::RemovePath(scratch, true);
    }
    if (gitStarted) git->libgit2_shutdown();
  }

  // Loads libgit2 on the first call: a run that reads no ignore file and has no glob never maps
  // it. A library that cannot be loaded is a problem of the rules, as one that cannot start.
  bool StartGit(std::string& problem) {
    if (!gitStarted) {
      if (!git && !(git = load(problem))) return false;
      if (git->libgit2_init() < 0) {
        problem = "libgit2 could not start";
        return false;
      }
      gitStarted = true;
    }
    return true;
  }

  // A repository-less matcher: an in-memory repository whose work tree is tree.
  bool NewMatcher(CRepoHandle& h, const std::string& tree, bool withoutGlobalExcludes, std::string& problem) {
    h.Reset();
    if (git->repository_new(h.Fill(git)) < 0 || git->repository_set_workdir(h.repo, tree.c_str(), 0) < 0) {
      problem = GitError(*git);
      h.Reset();
      return false;
    }
    if (withoutGlobalExcludes) {
      git_config* config = nullptr;
      if (git->config_open_ondisk(&config, (scratch + "/config").c_str()) < 0) {
        problem = GitError(*git);
        h.Reset();
        return false;
      }
      git->repository_set_config(h.repo, config);
      git->config_free(config);
    }
    return true;
  }

  bool MakeScratch(std::string& problem) {
    // Any thread may need it first, for an explanation.
    std::lock_guard<std::mutex> lock(scratchMutex);
    if (!scratch.empty()) return true;
    const char* tmp = std::getenv("TMPDIR");
    std::string made = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillmend-walk-XXXXXX";
    if (!os::MakePrivateFolder(made)) {
      problem = std::string("cannot make a private folder for the matchers: ") + std::strerror(errno);
      return false;
    }
    scratch = made;
    std::ofstream config(scratch + "/config");
    config << "[core]\n\texcludesFile = /dev/null\n";
    config.close();
    if (!config || !os::MakeFolder(scratch + "/tree", 0700)) {
      problem = "cannot write the matchers' configuration";
      return false;
    }
    return true;
  }

  // Once, on the thread that begins the first root: the scratch folder, and the globs tried
  // on a matcher, so that a glob libgit2 refuses is told once rather than on every thread.
  bool PrepareGlobs(std::string& problem) {
    if (rules.globs.empty() || globsReady) return true;
    if (!StartGit(problem) || !MakeScratch(problem)) return false;
    includedText.clear();
    excludedText.clear();
    for (const std::string& g : rules.globs) {
      if (!g.empty() && g[0] == '!') excludedText += g.substr(1) + "\n";
      else includedText += g + "\n";
    }
    CThread trial;
    if (!MakeGlobMatchers(trial, problem)) return false;
    globsReady = true;
    return true;
  }

  bool MakeGlobMatchers(CThread& t, std::string& problem) {
    t.globsMade = true;
    if (!NewMatcher(t.included, scratch + "/tree", true, problem) ||
        !NewMatcher(t.excluded, scratch + "/tree", true, problem))
      return false;
    if ((!includedText.empty() && git->ignore_add_rule(t.included.repo, includedText.c_str()) < 0) ||
        (!excludedText.empty() && git->ignore_add_rule(t.excluded.repo, excludedText.c_str()) < 0)) {
      problem = GitError(*git);
      return false;
    }
    return true;
  }

  // The thread's matchers for the current root, with every batch of the tool's own rules read
  // so far. False when the root's ignore rules are not to be asked.
  bool IgnoreMatcher(CThread& t) {
    if (!ignoreReady) return false;
    if (t.root != root) {
      t.root = root;
      t.appliedBatches = 0;
      t.repo.Reset();
      std::string problem;
      bool opened = realRepo ? git->repository_open_ext(t.repo.Fill(git), rootReal.c_str(), 0, nullptr) == 0
                             : NewMatcher(t.repo, rootReal, false, problem);
      if (!opened) t.repo.Reset();
    }
    if (!t.repo.repo) return false;
    if (t.appliedBatches < batchCount.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(mutex);
      for (; t.appliedBatches < batches.size(); ++t.appliedBatches)
        git->ignore_add_rule(t.repo.repo, batches[t.appliedBatches].c_str());
    }
    return true;
  }

  // Holds the ignore file text of the folder base (below the top, "" or ending in "/") in
  // front of next; null where it cannot be held as libgit2 would read it from the disk.
  std::shared_ptr<const CIgnoreChain> Hold(const std::string& text, const std::string& base,
                                           std::shared_ptr<const CIgnoreChain> next) {
    // libgit2 skips a byte order mark at the start of a file it reads, not of a rule it is given.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) return nullptr;
    std::shared_ptr<const CIgnoreSieve> sieve;
    if (rules.sieveIgnoreFiles) sieve = std::make_shared<const CIgnoreSieve>(text);
    std::lock_guard<std::mutex> lock(mutex);
    sources.push_back(text);
    return std::make_shared<const CIgnoreChain>(CIgnoreChain{
        sources.size() - 1, base, text.find('!') != std::string::npos, std::move(sieve), std::move(next)});
  }

  // The thread's matchers of one held file; null where libgit2 cannot make them.
  CThread::CMemoryFile* MemoryFile(CThread& t, const CIgnoreChain& link) {
    if (t.memory.size() <= link.source) t.memory.resize(link.source + 1);
    std::unique_ptr<CThread::CMemoryFile>& file = t.memory[link.source];
    if (!file) file = std::make_unique<CThread::CMemoryFile>();
    if (!file->made) {
      file->made = true;
      ++t.memoryMade;
      std::string text;
      {
        std::lock_guard<std::mutex> lock(mutex);
        text = sources[link.source];
      }
      // No work tree and an empty configuration: no file of the user's is read, and no global
      // excludes file is looked at on each question unless git's default one exists (the
      // first line decides before libgit2 would consult it).
      auto make = [&](CRepoHandle& h, const char* first) {
        git_config* config = nullptr;
        if (git->repository_new(h.Fill(git)) < 0 || git->config_new(&config) < 0) return false;
        git->repository_set_config(h.repo, config);
        git->config_free(config);
        // One call: libgit2 lets a "!" line take back only what an earlier line of the same
        // rules matched, so the first line and the file's own must be one set of rules.
        const std::string lines = std::string(first) + "\n" + text;
        return git->ignore_add_rule(h.repo, lines.c_str()) == 0;
      };
      file->usable = make(file->leaving, "!*") && (!link.mayNegate || make(file->keeping, "*"));
    }
    return file->usable ? file.get() : nullptr;
  }
  // About 12 KiB a matcher: a thread holds at most this many files at once (two matchers each).
  // A folder asks only its own chain, a few files deep; on the kernel's tree (hundreds of ignore
  // files) 64 a thread held some 7 MiB over the walk's threads, a sixth of a search's peak, and
  // making evicted ones again costs no time that shows.
  static constexpr size_t kMemoryFilesPerThread = 8;

  // Whether the chain's files leave out path (below the top, "/" at the end for a folder), in
  // ignored; false where libgit2 could not tell, and the repository must answer.
  bool AskChain(CThread& t, const std::shared_ptr<const CIgnoreChain>& chain, const std::string& path,
                bool& ignored) {
    ignored = false;
    if (t.memoryRoot != root) {
      t.memoryRoot = root;
      t.memory.clear();
      t.memoryMade = 0;
    }
    if (t.memoryMade > kMemoryFilesPerThread) {
      // A tree of many ignore files is not held whole by every thread: those of other folders
      // go, to be made again when asked; this chain's stay, as the folder's next entries ask them.
      std::vector<bool> keep(t.memory.size());
      for (const CIgnoreChain* link = chain.get(); link; link = link->next.get())
        if (link->source < keep.size()) keep[link->source] = true;
      t.memoryMade = 0;
      for (size_t i = 0; i < t.memory.size(); ++i) {
        if (!keep[i]) t.memory[i].reset();
        else if (t.memory[i] && t.memory[i]->made) ++t.memoryMade;
      }
    }
    for (const CIgnoreChain* link = chain.get(); link; link = link->next.get()) {
      if (path.compare(0, link->base.size(), link->base) != 0) return false;
      const char* below = path.c_str() + link->base.size();
      // A file none of whose lines can match has no say, as its two matchers would answer.
      if (link->sieve && !link->sieve->MayMatch(below)) continue;
      CThread::CMemoryFile* file = MemoryFile(t, *link);
      if (!file) return false;
      int leaves = 0, keeps = 0;
      if (git->ignore_path_is_ignored(&leaves, file->leaving.repo, below) < 0) return false;
      if (leaves == 1) {
        ignored = true;
        return true;
      }
      if (link->mayNegate) {
        if (git->ignore_path_is_ignored(&keeps, file->keeping.repo, below) < 0) return false;
        if (keeps == 0) return true;
      }
    }
    return true;
  }

  git_repository* Probe(CThread& t) {
    std::string problem;
    if (!t.probe.repo && (!MakeScratch(problem) || !NewMatcher(t.probe, scratch + "/tree", true, problem)))
      return nullptr;
    return t.probe.repo;
  }

  bool Matches(git_repository* r, const std::string& path) const {
    int ignored = 0;
    return git->ignore_path_is_ignored(&ignored, r, path.c_str()) == 0 && ignored == 1;
  }

  // Whether the single pattern (written at the top) matches path, whatever its "!".
  bool PatternMatches(CThread& t, const std::string& atTop, const std::string& path) {
    git_repository* probe = Probe(t);
    if (!probe) return false;
    std::string positive = !atTop.empty() && atTop[0] == '!' ? atTop.substr(1) : atTop;
    git->ignore_clear_internal_rules(probe);
    if (git->ignore_add_rule(probe, positive.c_str()) < 0) return false;
    return Matches(probe, path);
  }

  // Returns whether the text held a rule.
  bool AddOwnRules(const std::string& text, const std::string& fileAbsolute, const std::string& dirInRepo) {
    std::string batch;
    std::vector<CRule> read;
    for (const auto& [number, line] : PatternLines(text)) {
      CRule rule{fileAbsolute, number, line, PatternAtTop(line, dirInRepo)};
      batch += rule.atTop + "\n";
      read.push_back(std::move(rule));
    }
    if (batch.empty()) return false;
    // Added later, so deeper files and .quillmendignore win; libgit2 consults these rules
    // before any .gitignore, as a tool's own ignore file should.
    std::lock_guard<std::mutex> lock(mutex);
    for (CRule& r : read) ownRules.push_back(std::move(r));
    batches.push_back(std::move(batch));
    batchCount.store(batches.size(), std::memory_order_release);
    return true;
  }

  // The global excludes file libgit2 reads for repo (core.excludesFile, else git's default
  // place); empty when it cannot be told.
  std::string GlobalExcludesFile(git_repository* repo) const {
    std::string global;
    git_config* config = nullptr;
    if (git->repository_config_snapshot(&config, repo) == 0) {
      git_buf buf = GIT_BUF_INIT;
      if (git->config_get_path(&buf, config, "core.excludesFile") == 0) global = buf.ptr;
      git->buf_dispose(&buf);
      git->config_free(config);
    }
    if (global.empty()) {
      const char* xdg = std::getenv("XDG_CONFIG_HOME");
      const char* home = std::getenv("HOME");
      if (xdg && *xdg) global = std::string(xdg) + "/git/ignore";
      else if (home && *home) global = std::string(home) + "/.config/git/ignore";
    }
    return global;
  }

  // Whether the ignore file at path may hold a rule libgit2 reads: not when it is missing or
  // holds none; yes when it cannot be read (libgit2 might).
  static bool FileHasRules(const std::string& path) {
    std::string text;
    if (ReadFilePath(path, text)) return HasRules(text);
    return errno != ENOENT && errno != ENOTDIR;
  }

  // The rule that decided that path (below workdir) is ignored, in the order git consults them.
  std::string Explain(CThread& t, const std::string& path) {
    auto first = [&](const std::string& file, const std::string& text, const std::string& dir) -> std::string {
      auto lines = PatternLines(text);
      for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (PatternMatches(t, PatternAtTop(it->second, dir), path))
          return file + ":" + std::to_string(it->first) + ": " + it->second;
      }
      return std::string();
    };
    std::vector<CRule> own;
    {
      std::lock_guard<std::mutex> lock(mutex);
      own = ownRules;
    }
    for (auto it = own.rbegin(); it != own.rend(); ++it) {
      if (PatternMatches(t, it->atTop, path)) return it->file + ":" + std::to_string(it->line) + ": " + it->text;
    }
    std::string dir = path;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    for (;;) {
      size_t slash = dir.rfind('/');
      dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
      std::string file = workdir + JoinPath(dir, ".gitignore");
      std::string text;
      if (ReadFilePath(file, text)) {
        std::string found = first(file, text, dir);
        if (!found.empty()) return found;
      }
      if (dir.empty()) break;
    }
    if (realRepo) {
      std::string file = std::string(git->repository_path(t.repo.repo)) + "info/exclude";
      std::string text;
      if (ReadFilePath(file, text)) {
        std::string found = first(file, text, "");
        if (!found.empty()) return found;
      }
    }
    std::string global = GlobalExcludesFile(t.repo.repo);
    std::string text;
    if (!global.empty() && ReadFilePath(global, text)) {
      std::string found = first(global, text, "");
      if (!found.empty()) return found;
    }
    return "ignore files";
  }

  // Before the next root: what the last one read goes, and each thread's matchers are made
  // again (they compare root with their own).
  void ForgetRoot() {
    ++root;
    ignoreReady = false;
    aboveReached = false;
    realRepo = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ownRules.clear();
      batches.clear();
      batchCount.store(0);
      sources.clear();
    }
    memoryReady = false;
    rootChain.reset();
  }

  // Opens the repository rootReal lies in into repo (outside one, a matcher rooted at it) and
  // places the root in it: realRepo, workdir (ending in "/") and rootInRepo (without one).
  bool PlaceRoot(CRepoHandle& repo, std::string& problem) {
    int opened = git->repository_open_ext(repo.Fill(git), rootReal.c_str(), 0, nullptr);
    if (opened == 0 && !git->repository_is_bare(repo.repo) && git->repository_workdir(repo.repo)) {
      realRepo = true;
      workdir = RealPath(git->repository_workdir(repo.repo));
    } else {
      repo.Reset();
      // Outside a repository the folder is read as the top of one: its .gitignore files below
      // it and the global excludes file apply.
      if (!NewMatcher(repo, rootReal, false, problem)) {
        problem = "ignore files not read: " + problem;
        return false;
      }
      workdir = rootReal;
    }
    if (workdir.empty() || rootReal.compare(0, workdir.size(), workdir) != 0) {
      problem = "ignore files not read: the folder's repository could not be placed";
      return false;
    }
    rootInRepo = rootReal.substr(workdir.size());
    while (!rootInRepo.empty() && rootInRepo[0] == '/') rootInRepo.erase(0, 1);
    if (workdir.back() != '/') workdir += '/';
    return true;
  }

  // What the ignore files that reach every entry of a root say, as BeginRoot reads them.
  struct CAbove {
    bool reached = false;  // some rule of theirs can match
    bool memory = true;    // every one of them is held in chain
    std::shared_ptr<const CIgnoreChain> chain;
  };

  // Reads the ignore file at path, of the folder base (below the top, "" or ending in "/").
  // False, with problem, when it is there but cannot be read.
  bool TakeAbove(CAbove& above, const std::string& path, const std::string& base, std::string& problem) {
    std::string text;
    const IgnoreRead read = ReadIgnoreFilePath(path, text);
    if (read == IgnoreRead::Failed) {
      problem = NotRead(path);
      return false;
    }
    if (read == IgnoreRead::NotAFile) {
      if (errno == ENOENT || errno == ENOTDIR) return true;
      // Not a file of its own (such as /dev/null): the repository answers, as libgit2 reads it.
      above.reached = true;
      above.memory = false;
      return true;
    }
    if (!HasRules(text)) return true;
    above.reached = true;
    if (above.memory) above.chain = Hold(text, base, std::move(above.chain));
    above.memory = above.memory && above.chain;
    return true;
  }

  // git's own files, consulted last: the global file, then info/exclude. False, with problem,
  // when one of them is there but cannot be read.
  bool ReadGitsOwnFiles(git_repository* repo, CAbove& above, std::string& problem) {
    {
      // The held files' matchers have no configuration of the repository's: where it folds
      // case, the repository answers.
      git_config* config = nullptr;
      int ignoreCase = 0;
      if (git->repository_config_snapshot(&config, repo) == 0) {
        if (git->config_get_bool(&ignoreCase, config, "core.ignorecase") == 0 && ignoreCase) above.memory = false;
        git->config_free(config);
      } else {
        above.memory = false;
      }
    }
    std::string global = GlobalExcludesFile(repo);
    if (global.empty() || global[0] != '/') {
      above.reached = true;
      above.memory = false;
    } else if (!TakeAbove(above, global, "", problem)) {
      return false;
    }
    if (!realRepo) return true;
    std::string gitDir = git->repository_path(repo);
    std::string commonDir = git->repository_commondir(repo);
    if (gitDir != commonDir) {
      // A linked work tree: which info/exclude libgit2 reads is its own affair.
      above.memory = false;
      above.reached = FileHasRules(gitDir + "info/exclude") || above.reached;
    }
    return TakeAbove(above, commonDir + "info/exclude", "", problem);
  }

  // The ignore files in the folders from the work tree's top down to the root's parent, the
  // top's first. False, with problem, when one of them is there but cannot be read.
  bool ReadFoldersAbove(git_repository* repo, CAbove& above, std::string& problem) {
    if (rootInRepo.empty()) return true;
    std::vector<std::string> folders{std::string()};
    for (size_t slash = rootInRepo.find('/'); slash != std::string::npos; slash = rootInRepo.find('/', slash + 1))
      folders.push_back(rootInRepo.substr(0, slash));
    for (const std::string& dir : folders) {
      if (!TakeAbove(above, workdir + JoinPath(dir, ".gitignore"), dir.empty() ? dir : dir + "/", problem))
        return false;
      for (const char* name : {".ignore", ".quillmendignore"}) {
        std::string file = workdir + JoinPath(dir, name);
        std::string text;
        const IgnoreRead read = ReadIgnoreFilePath(file, text);
        if (read == IgnoreRead::Failed) {
          problem = NotRead(file);
          return false;
        }
        if (read == IgnoreRead::Read && AddOwnRules(text, file, dir)) {
          above.reached = true;
          // The tool's own rules win over every .gitignore: the repository answers.
          above.memory = false;
        }
      }
    }
    // A root inside a folder the rules leave out has every entry left out by that folder's
    // rule, which no held file is asked for: there, the repository answers.
    if (above.memory && Matches(repo, rootInRepo + "/")) above.memory = false;
    return true;
  }
};

CWalkRules WalkRulesFor(Purpose purpose, const CWalkRules& requested) {
  switch (purpose) {
    case Purpose::Search:
    case Purpose::Replace:
    case Purpose::DryRun: {
      CWalkRules rules = requested;
      rules.leaveOutBinary = false;
      return rules;
    }
    case Purpose::List:
      return requested;
    case Purpose::ListWipe:
    case Purpose::Wipe:
    case Purpose::Undo:
      break;
  }
  return CWalkRules();
}

void CIgnoreFilesSeen::Note(const std::string& name) {
  if (name.size() < 7 || name[0] != '.') return;
  if (name == ".gitignore") gitignore = true;
  else if (name == ".ignore") ignore = true;
  else if (name == ".quillmendignore") quillmendignore = true;
}

CWalkFilter::CWalkFilter(const CWalkRules& rules, GitLoader load) : impl(std::make_unique<CImpl>()) {
  impl->rules = rules;
  impl->load = load ? load : GitLibrary;
}

CWalkFilter::~CWalkFilter() = default;

CWalkFilter::CThreadPtr CWalkFilter::NewThread() { return CThreadPtr(new CThread); }

void CWalkFilter::CThreadDeleter::operator()(CThread* thread) const { delete thread; }

bool CWalkFilter::BeginRoot(const std::string& root, std::string& problem) {
  CImpl& m = *impl;
  m.ForgetRoot();
  m.rootReal = RealPath(root);
  if (!m.PrepareGlobs(problem)) return false;
  if (!m.rules.readIgnoreFiles) return true;
  if (m.rootReal.empty()) {
    problem = std::string("ignore files not read: ") + std::strerror(errno);
    return false;
  }
  if (!m.StartGit(problem)) return false;
  CRepoHandle repo;
  if (!m.PlaceRoot(repo, problem)) return false;
  // What applies to every entry of the root: git's own files, and the ignore files in the
  // folders from the work tree's top down to the root's parent (the root's own are read when
  // it is listed). Each is also held in memory where it can be.
  CImpl::CAbove above;
  above.memory = m.rules.ignoreFilesInMemory;
  if (!m.ReadGitsOwnFiles(repo.repo, above, problem) || !m.ReadFoldersAbove(repo.repo, above, problem)) return false;
  if (!m.rootInRepo.empty()) m.rootInRepo += '/';
  m.aboveReached = above.reached;
  m.memoryReady = above.memory;
  if (above.memory) m.rootChain = std::move(above.chain);
  m.ignoreReady = true;
  return true;
}

CFolderRules CWalkFilter::EnterFolder(CThread& thread, int dirFd, const std::string& rel, const CIgnoreFilesSeen& seen,
                                      const CFolderRules& parent, std::string& problem) {
  CImpl& m = *impl;
  (void)thread;
  CFolderRules out;
  if (!m.rules.readIgnoreFiles || !m.ignoreReady) return out;
  out.reached = rel.empty() ? m.aboveReached : parent.reached;
  out.inMemory = rel.empty() ? m.memoryReady : parent.inMemory;
  if (out.inMemory) out.chain = rel.empty() ? m.rootChain : parent.chain;
  std::string dirInRepo = m.rootInRepo + rel;
  while (!dirInRepo.empty() && dirInRepo.back() == '/') dirInRepo.pop_back();
  const bool seenOwn[] = {seen.ignore, seen.quillmendignore};
  const char* ownNames[] = {".ignore", ".quillmendignore"};
  for (int i = 0; i < 2; ++i) {
    std::string text;
    const IgnoreRead read = seenOwn[i] ? ReadIgnoreFileAt(dirFd, ownNames[i], text) : IgnoreRead::NotAFile;
    if (read == IgnoreRead::Failed) {
      problem = NotRead(JoinPath(rel, ownNames[i]));
      return out;
    }
    if (read == IgnoreRead::Read && m.AddOwnRules(text, m.workdir + JoinPath(dirInRepo, ownNames[i]), dirInRepo)) {
      out.reached = true;
      out.inMemory = false;
    }
  }
  if (seen.gitignore) {
    // Read even where the repository answers: libgit2 passes over a file it cannot read, and
    // the entries it names would be taken in.
    std::string text;
    const IgnoreRead read = ReadIgnoreFileAt(dirFd, ".gitignore", text);
    if (read == IgnoreRead::Failed) {
      problem = NotRead(JoinPath(rel, ".gitignore"));
      return out;
    }
    if (!out.inMemory && out.reached) {
      // The repository answers, as it reads the file itself.
    } else if (read == IgnoreRead::NotAFile) {
      // libgit2 reads this file by its path (a link included): the repository answers.
      out.reached = true;
      out.inMemory = false;
    } else if (HasRules(text)) {
      out.reached = true;
      if (out.inMemory) out.chain = m.Hold(text, dirInRepo.empty() ? dirInRepo : dirInRepo + "/", out.chain);
      out.inMemory = out.inMemory && out.chain;
    }
  }
  if (!out.inMemory) out.chain.reset();
  return out;
}

bool CWalkFilter::LeavesOut(CThread& thread, int dirFd, const std::string& name, const std::string& rel, bool isDir,
                            bool regular, const CFolderRules& folder, std::string* why) {
  CImpl& m = *impl;
  const CWalkRules& r = m.rules;
  auto say = [why](const std::string& text) {
    if (why) *why = text;
    return true;
  };
  if (isDir && r.skipVcs) {
    for (const char* vcs : kVcsFolders)
      if (name == vcs) return say("vcs");
  }
  if (isDir) {
    for (const std::string& excluded : r.excludeDirs)
      if (name == excluded) return say("--exclude-dir " + excluded);
  }
  if (r.skipHidden && !name.empty() && name[0] == '.') return say("hidden");
  if (m.globsReady) {
    std::string problem;
    if (!thread.globsMade) m.MakeGlobMatchers(thread, problem);
    std::string path = isDir ? rel + "/" : rel;
    if (!m.excludedText.empty() && thread.excluded.repo && m.Matches(thread.excluded.repo, path)) {
      if (!why) return true;
      for (const std::string& g : r.globs) {
        if (!g.empty() && g[0] == '!' && m.PatternMatches(thread, g.substr(1), path)) return say("glob " + g);
      }
      return say("glob");
    }
    if (!isDir && !m.includedText.empty() && thread.included.repo && !m.Matches(thread.included.repo, path))
      return say("glob: no -g matched");
  }
  if (folder.reached && r.readIgnoreFiles && m.ignoreReady && !InsideGitFolder(m.rootInRepo + rel)) {
    std::string path = m.rootInRepo + rel + (isDir ? "/" : "");
    // A held file's matcher takes a path without a trailing slash for a file, where the
    // repository looks: a link or another entry that is not walked as a folder is asked of
    // the repository.
    bool ignored = false;
    if (!(folder.inMemory && (isDir || regular) && m.AskChain(thread, folder.chain, path, ignored)))
      ignored = m.IgnoreMatcher(thread) && m.Matches(thread.repo.repo, path);
    if (ignored) return why && m.IgnoreMatcher(thread) ? say(m.Explain(thread, path)) : say("ignore files");
  }
  if (!isDir && r.leaveOutBinary) {
    // Only a regular file is opened for the probe: opening a FIFO wakes its writer, and a
    // device may act on an open.
    struct stat st;
    if (!regular && !(os::StatAt(dirFd, name, st) && S_ISREG(st.st_mode))) return false;
    os::CFd fd = os::OpenAt(dirFd, name, O_RDONLY | O_NONBLOCK);
    if (fd && (regular || (os::StatOpen(fd.Get(), st) && S_ISREG(st.st_mode))) && StartsBinary(fd.Get()))
      return say("binary");
  }
  return false;
}

}  // namespace qm
