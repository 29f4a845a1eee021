#include "items/walk_rules.h"

#include <fcntl.h>
#include <git2.h>
#include <git2/sys/repository.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/dir_ops.h"

namespace qm {

bool StartsBinary(int fd) {
  char block[kBinaryProbeBytes];
  size_t got = 0;
  while (got < sizeof block) {
    ssize_t r = ::pread(fd, block + got, sizeof block - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return std::memchr(block, 0, got) != nullptr;
}

namespace {

struct CRepoHandle {
  git_repository* repo = nullptr;
  CRepoHandle() = default;
  CRepoHandle(const CRepoHandle&) = delete;
  CRepoHandle& operator=(const CRepoHandle&) = delete;
  ~CRepoHandle() { Reset(); }
  void Reset() {
    if (repo) git_repository_free(repo);
    repo = nullptr;
  }
};

std::string GitError() {
  const git_error* e = git_error_last();
  return e && e->message ? e->message : "libgit2 failed";
}

std::string Joined(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

std::string RealPath(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return std::string();
  std::string s = r;
  std::free(r);
  return s;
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

bool ReadWhole(int fd, std::string& text) {
  char block[65536];
  for (;;) {
    ssize_t r = ::read(fd, block, sizeof block);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    text.append(block, static_cast<size_t>(r));
  }
}

bool ReadFileAt(int dir, const std::string& name, std::string& text) {
  os::CFd fd = os::OpenAt(dir, name, O_RDONLY | O_NONBLOCK);
  if (!fd) return false;
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ReadWhole(fd.Get(), text);
}

bool ReadFilePath(const std::string& path, std::string& text) {
  os::CFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ReadWhole(fd.Get(), text);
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
  out += dir + (anchored ? "/" : "/**/") + body;
  if (folderOnly) out += '/';
  return out;
}

// libgit2 counts a repository's own folder as ignored; walked on request, it is not.
bool InsideGitFolder(const std::string& path) {
  return path == ".git" || path.rfind(".git/", 0) == 0 || path.find("/.git/") != std::string::npos ||
         (path.size() >= 5 && path.compare(path.size() - 5, 5, "/.git") == 0);
}

}  // namespace

struct CWalkFilter::CImpl {
  CWalkRules rules;
  bool gitStarted = false;
  // A private folder for the matchers that must see no user's file: their work tree (empty)
  // and a configuration without a global excludes file.
  std::string scratch;
  CRepoHandle probe;     // one pattern at a time, for the explanation
  CRepoHandle included;  // the globs without "!"
  CRepoHandle excluded;  // the globs with "!", without it
  bool hasIncluded = false, hasExcluded = false;

  // The folder being walked and where its ignore rules come from.
  CRepoHandle repo;
  bool realRepo = false;    // repo is the folder's repository (else a matcher rooted at it)
  std::string workdir;      // repo's work tree, ending in "/"
  std::string rootInRepo;   // the folder's path below workdir, "" or ending in "/"
  std::string rootReal;     // the folder, resolved
  struct CRule {
    std::string file;  // as shown: below the folder when it is there, else absolute
    int line;
    std::string text, atTop;
  };
  std::vector<CRule> ownRules;  // from .ignore and .quillmendignore, in the order added

  ~CImpl() {
    probe.Reset();
    included.Reset();
    excluded.Reset();
    repo.Reset();
    if (!scratch.empty()) {
      ::unlink((scratch + "/config").c_str());
      ::rmdir((scratch + "/tree").c_str());
      ::rmdir(scratch.c_str());
    }
    if (gitStarted) git_libgit2_shutdown();
  }

  bool StartGit(std::string& problem) {
    if (!gitStarted) {
      if (git_libgit2_init() < 0) {
        problem = "libgit2 could not start";
        return false;
      }
      gitStarted = true;
    }
    return true;
  }

  // A repository-less matcher: an in-memory repository whose work tree is tree.
  bool NewMatcher(CRepoHandle& h, const std::string& tree, bool withoutGlobalExcludes, std::string& problem) {
    if (git_repository_new(&h.repo) < 0 || git_repository_set_workdir(h.repo, tree.c_str(), 0) < 0) {
      problem = GitError();
      return false;
    }
    if (withoutGlobalExcludes) {
      git_config* config = nullptr;
      if (git_config_open_ondisk(&config, (scratch + "/config").c_str()) < 0) {
        problem = GitError();
        return false;
      }
      git_repository_set_config(h.repo, config);
      git_config_free(config);
    }
    return true;
  }

  bool MakeScratch(std::string& problem) {
    if (!scratch.empty()) return true;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillmend-walk-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!::mkdtemp(name.data())) {
      problem = std::string("cannot make a private folder for the matchers: ") + std::strerror(errno);
      return false;
    }
    scratch = name.data();
    std::ofstream config(scratch + "/config");
    config << "[core]\n\texcludesFile = /dev/null\n";
    config.close();
    if (!config || ::mkdir((scratch + "/tree").c_str(), 0700) != 0) {
      problem = "cannot write the matchers' configuration";
      return false;
    }
    if (!NewMatcher(probe, scratch + "/tree", true, problem)) return false;
    return true;
  }

  bool PrepareGlobs(std::string& problem) {
    if (rules.globs.empty() || included.repo || excluded.repo) return true;
    if (!StartGit(problem) || !MakeScratch(problem)) return false;
    std::string in, out;
    for (const std::string& g : rules.globs) {
      if (!g.empty() && g[0] == '!') out += g.substr(1) + "\n";
      else in += g + "\n";
    }
    hasIncluded = !in.empty();
    hasExcluded = !out.empty();
    if (!NewMatcher(included, scratch + "/tree", true, problem) ||
        !NewMatcher(excluded, scratch + "/tree", true, problem))
      return false;
    if ((hasIncluded && git_ignore_add_rule(included.repo, in.c_str()) < 0) ||
        (hasExcluded && git_ignore_add_rule(excluded.repo, out.c_str()) < 0)) {
      problem = GitError();
      return false;
    }
    return true;
  }

  static bool Matches(git_repository* r, const std::string& path) {
    int ignored = 0;
    return git_ignore_path_is_ignored(&ignored, r, path.c_str()) == 0 && ignored == 1;
  }

  // Whether the single pattern (written at the top) matches path, whatever its "!".
  bool PatternMatches(const std::string& atTop, const std::string& path) {
    std::string positive = !atTop.empty() && atTop[0] == '!' ? atTop.substr(1) : atTop;
    git_ignore_clear_internal_rules(probe.repo);
    if (git_ignore_add_rule(probe.repo, positive.c_str()) < 0) return false;
    return Matches(probe.repo, path);
  }

  std::string Shown(const std::string& absolute) const {
    std::string top = rootReal + "/";
    if (absolute.compare(0, top.size(), top) == 0) return absolute.substr(top.size());
    return absolute;
  }

  void AddOwnRules(const std::string& text, const std::string& fileAbsolute, const std::string& dirInRepo) {
    std::string batch;
    for (const auto& [number, line] : PatternLines(text)) {
      CRule rule{Shown(fileAbsolute), number, line, PatternAtTop(line, dirInRepo)};
      batch += rule.atTop + "\n";
      ownRules.push_back(std::move(rule));
    }
    // Added later, so deeper files and .quillmendignore win; libgit2 consults these rules
    // before any .gitignore, as a tool's own ignore file should.
    if (!batch.empty()) git_ignore_add_rule(repo.repo, batch.c_str());
  }

  // The rule that decided that path (below workdir) is ignored, in the order git consults them.
  std::string Explain(const std::string& path) {
    std::string problem;
    if (!MakeScratch(problem)) return "ignore files";
    auto first = [&](const std::string& file, const std::string& text, const std::string& dir) -> std::string {
      auto lines = PatternLines(text);
      for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (PatternMatches(PatternAtTop(it->second, dir), path)) return file + ":" + std::to_string(it->first) + ": " + it->second;
      }
      return std::string();
    };
    for (auto it = ownRules.rbegin(); it != ownRules.rend(); ++it) {
      if (PatternMatches(it->atTop, path)) return it->file + ":" + std::to_string(it->line) + ": " + it->text;
    }
    std::string dir = path;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    for (;;) {
      size_t slash = dir.rfind('/');
      dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
      std::string file = workdir + Joined(dir, ".gitignore");
      std::string text;
      if (ReadFilePath(file, text)) {
        std::string found = first(Shown(file), text, dir);
        if (!found.empty()) return found;
      }
      if (dir.empty()) break;
    }
    if (realRepo) {
      std::string file = std::string(git_repository_path(repo.repo)) + "info/exclude";
      std::string text;
      if (ReadFilePath(file, text)) {
        std::string found = first(Shown(file), text, "");
        if (!found.empty()) return found;
      }
    }
    std::string global;
    git_config* config = nullptr;
    if (git_repository_config_snapshot(&config, repo.repo) == 0) {
      git_buf buf = GIT_BUF_INIT;
      if (git_config_get_path(&buf, config, "core.excludesFile") == 0) global = buf.ptr;
      git_buf_dispose(&buf);
      git_config_free(config);
    }
    if (global.empty()) {
      const char* xdg = std::getenv("XDG_CONFIG_HOME");
      const char* home = std::getenv("HOME");
      if (xdg && *xdg) global = std::string(xdg) + "/git/ignore";
      else if (home && *home) global = std::string(home) + "/.config/git/ignore";
    }
    std::string text;
    if (!global.empty() && ReadFilePath(global, text)) {
      std::string found = first(global, text, "");
      if (!found.empty()) return found;
    }
    return "ignore files";
  }
};

CWalkFilter::CWalkFilter(const CWalkRules& rules) : impl(std::make_unique<CImpl>()) { impl->rules = rules; }

CWalkFilter::~CWalkFilter() = default;

bool CWalkFilter::BeginRoot(const std::string& root, std::string& problem) {
  CImpl& m = *impl;
  m.repo.Reset();
  m.ownRules.clear();
  m.realRepo = false;
  m.rootReal = RealPath(root);
  if (!m.PrepareGlobs(problem)) return false;
  if (!m.rules.readIgnoreFiles) return true;
  if (m.rootReal.empty()) {
    problem = std::string("ignore files not read: ") + std::strerror(errno);
    return false;
  }
  if (!m.StartGit(problem)) return false;
  int opened = git_repository_open_ext(&m.repo.repo, m.rootReal.c_str(), 0, nullptr);
  if (opened == 0 && !git_repository_is_bare(m.repo.repo) && git_repository_workdir(m.repo.repo)) {
    m.realRepo = true;
    m.workdir = RealPath(git_repository_workdir(m.repo.repo));
  } else {
    m.repo.Reset();
    // Outside a repository the folder is read as the top of one: its .gitignore files below
    // it and the global excludes file apply.
    if (!m.NewMatcher(m.repo, m.rootReal, false, problem)) {
      problem = "ignore files not read: " + problem;
      return false;
    }
    m.workdir = m.rootReal;
  }
  if (m.workdir.empty() || m.rootReal.compare(0, m.workdir.size(), m.workdir) != 0) {
    problem = "ignore files not read: the folder's repository could not be placed";
    m.repo.Reset();
    return false;
  }
  m.rootInRepo = m.rootReal.substr(m.workdir.size());
  while (!m.rootInRepo.empty() && m.rootInRepo[0] == '/') m.rootInRepo.erase(0, 1);
  if (m.workdir.back() != '/') m.workdir += '/';
  // The tool's own ignore files in the folders from the work tree's top down to the folder's
  // parent (the folder's own are read when it is entered).
  if (!m.rootInRepo.empty()) {
    std::vector<std::string> above{std::string()};
    for (size_t slash = m.rootInRepo.find('/'); slash != std::string::npos; slash = m.rootInRepo.find('/', slash + 1))
      above.push_back(m.rootInRepo.substr(0, slash));
    for (const std::string& dir : above) {
      for (const char* name : {".ignore", ".quillmendignore"}) {
        std::string file = m.workdir + Joined(dir, name);
        std::string text;
        if (ReadFilePath(file, text)) m.AddOwnRules(text, file, dir);
      }
    }
  }
  if (!m.rootInRepo.empty()) m.rootInRepo += '/';
  return true;
}

void CWalkFilter::EnterFolder(int dirFd, const std::string& rel) {
  CImpl& m = *impl;
  if (!m.rules.readIgnoreFiles || !m.repo.repo) return;
  std::string dirInRepo = m.rootInRepo + rel;
  while (!dirInRepo.empty() && dirInRepo.back() == '/') dirInRepo.pop_back();
  for (const char* name : {".ignore", ".quillmendignore"}) {
    std::string text;
    if (ReadFileAt(dirFd, name, text)) m.AddOwnRules(text, m.workdir + Joined(dirInRepo, name), dirInRepo);
  }
}

bool CWalkFilter::LeavesOut(int dirFd, const std::string& name, const std::string& rel, bool isDir,
                            std::string* why) {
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
  if (m.hasExcluded || m.hasIncluded) {
    std::string path = isDir ? rel + "/" : rel;
    if (m.hasExcluded && CImpl::Matches(m.excluded.repo, path)) {
      if (!why) return true;
      for (const std::string& g : r.globs) {
        if (!g.empty() && g[0] == '!' && m.PatternMatches(g.substr(1), path)) return say("glob " + g);
      }
      return say("glob");
    }
    if (!isDir && m.hasIncluded && !CImpl::Matches(m.included.repo, path)) return say("glob: no -g matched");
  }
  if (r.readIgnoreFiles && m.repo.repo && !InsideGitFolder(m.rootInRepo + rel)) {
    std::string path = m.rootInRepo + rel + (isDir ? "/" : "");
    if (CImpl::Matches(m.repo.repo, path)) return why ? say(m.Explain(path)) : true;
  }
  if (!isDir && r.skipBinary) {
    os::CFd fd = os::OpenAt(dirFd, name, O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (fd && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && StartsBinary(fd.Get())) return say("binary");
  }
  return false;
}

}  // namespace qm
