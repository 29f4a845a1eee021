#include "items_cli.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/frontend.h"
#include "foundation/path.h"
#include "platform/posix.h"
#include "items/filter_check.h"
#include "settings/main_config_page.h"
#include "settings/parameter_check.h"
#include "settings/parameter_file.h"

namespace qm::cli {

void AddItemsOptions(CLI::App& app, ItemsOptions& options) {
  const char* group = "Items";
  app.add_option("--depth", options.depth,
                 "Expand folders this many levels deep (0: keep the list as given, -1: 99 levels)")
      ->check(CLI::Range(kMinExpandDepth, kMaxExpandDepth))
      ->option_text("N")
      ->group(group);
  app.add_option("--collect", options.collect, "What the expansion keeps: files, dirs or both")
      ->check(CLI::IsMember({"files", "dirs", "both"}))
      ->option_text("files|dirs|both")
      ->group(group);
  app.add_flag("-L,--follow", options.follow,
               "Enter links to folders and follow found links for content (default: a link found in a folder is "
               "an entry of its own: renamed or wiped as the link, its content not followed)")
      ->group(group);
  app.add_option("--name-filter", options.nameFilter, "Keep entries whose base name matches RE")
      ->option_text("RE")
      ->group(group);
  app.add_option("--ext-filter", options.extFilter, "Keep files whose extension matches RE")
      ->option_text("RE")
      ->group(group);
  // The filters ignore case unless told otherwise, as the page's check boxes do at start.
  app.add_flag_callback(
         "--name-match-case", [&options] { options.nameIgnoreCase = false; }, "The name filter matches case")
      ->group(group);
  app.add_flag_callback(
         "--ext-match-case", [&options] { options.extIgnoreCase = false; }, "The extension filter matches case")
      ->group(group);
  app.add_flag("--name-whole-word", options.nameWholeWord, "The name filter must match the whole base name")
      ->group(group);
  app.add_flag("--ext-whole-word", options.extWholeWord, "The extension filter must match the whole extension")
      ->group(group);
  const char* rules = "Rules of the walk";
  app.add_flag("--no-ignore", options.noIgnore, "Do not read .gitignore, .ignore and .quillmendignore files")
      ->group(rules);
  app.add_flag("--no-vcs-skip", options.noVcsSkip, "Walk .git, .hg, .svn, .bzr, _darcs and CVS folders too")
      ->group(rules);
  app.add_flag("--binary", options.binary,
               "Treat binary files (a NUL byte in the first 8 KiB) as text; by default they are searched\n"
               "and counted but never rewritten (\"  binary file skipped\"). A search then shows their\n"
               "lines, each control byte as \\xHH")
      ->group(rules);
  app.add_flag("-u,--unrestricted", options.unrestricted, "-u: --no-ignore; -uu: also --no-vcs-skip and --binary")
      ->group(rules);
  app.add_flag("--skip-hidden", options.skipHidden, "Leave out entries whose name begins with a dot")->group(rules);
  app.add_option("-g,--glob", options.globs,
                 "Gitignore-style glob against the path below the named folder: files must match one\n"
                 "(repeatable); with a leading ! it leaves out what matches, and a folder it leaves out\n"
                 "is not walked")
      ->option_text("GLOB")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->group(rules);
  app.add_option("--exclude-dir", options.excludeDirs, "Do not walk folders with this name (repeatable)")
      ->option_text("NAME")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->group(rules);
  app.add_option("--files-from", options.filesFrom, "Take the paths from FILE, one a line (- standard input)")
      ->option_text("FILE")
      ->group(rules);
  app.add_flag("-0,--null", options.nullSeparated, "The names of --files-from are separated by NUL bytes")
      ->group(rules);
  app.add_flag("--why", options.why, "With --list: name each left-out entry and the rule that left it out")
      ->group(rules);
  app.add_flag("--list", options.list, "Print the expanded item list and its counts instead of running")->group(group);
  app.add_flag("--wipe", options.wipe, "Destroy every listed file and folder (asks twice unless --yes)")->group(group);
  app.add_option("--save-par", options.saveParFile, "Write the buffer settings to a parameter file")
      ->option_text("FILE")
      ->group(group);
  CLI::Option* load =
      app.add_option("--load-par", options.loadParFile, "Read the buffer settings from a parameter file")
          ->option_text("FILE")
          ->check(CLI::ExistingFile)
          ->group(group);
  // Two sources for one value would leave the user guessing which one wins.
  for (const char* name : {"--buffer-size", "--overlap"}) {
    if (CLI::Option* given = app.get_option_no_throw(name)) load->excludes(given);
  }
}

CExpandSettings ExpandSettingsOf(const ItemsOptions& options) {
  CExpandSettings s;
  s.expandDepth = options.depth;
  s.expandDirs = options.collect != "files";
  s.expandFiles = options.collect != "dirs";
  s.nameFilterIgnoreCase = options.nameIgnoreCase;
  s.extFilterIgnoreCase = options.extIgnoreCase;
  s.nameFilterWholeWord = options.nameWholeWord;
  s.extFilterWholeWord = options.extWholeWord;
  s.nameFilter = options.nameWholeWord ? AnchorWholeWord(options.nameFilter, true) : options.nameFilter;
  s.extFilter = options.extWholeWord ? AnchorWholeWord(options.extFilter, true) : options.extFilter;
  return s;
}

std::string ArgumentPath(const std::string& path) {
  // qmend never changes its folder: the one it started in is asked for once, not per path.
  static const std::string cwd = [] {
    std::string c = qm::os::CurrentDirectory();
    if (!c.empty() && c.back() != '/') c += '/';
    return c;
  }();
  std::string full = path.empty() || path[0] == '/' || cwd.empty() ? path : cwd + path;
  // Written as the drop writes it, so that the paths shown can be told by what was typed.
  if (!IsDotName(full.c_str())) return qm::NormalisedPath(full);
  // The directory that "." or ".." names, found by the system (so ".." after a link is
  // the link's target's parent, as the file system sees it).
  char resolved[PATH_MAX];
  if (!::realpath(full.c_str(), resolved)) return full;
  return resolved;
}

qm::CWalkRules WalkRulesOf(const ItemsOptions& options, qm::Purpose purpose) {
  qm::CWalkRules requested;
  requested.readIgnoreFiles = !options.noIgnore && options.unrestricted < 1;
  requested.skipVcs = !options.noVcsSkip && options.unrestricted < 2;
  requested.leaveOutBinary = SkipsBinary(options);
  requested.skipHidden = options.skipHidden;
  requested.globs = options.globs;
  requested.excludeDirs = options.excludeDirs;
  return qm::WalkRulesFor(purpose, requested);
}

qm::Purpose ItemsPurpose(const ItemsOptions& options) {
  if (!options.wipe) return qm::Purpose::List;
  return options.list ? qm::Purpose::ListWipe : qm::Purpose::Wipe;
}

int ReadPathList(const ItemsOptions& options, std::vector<std::string>& paths, FILE* err) {
  if (options.filesFrom.empty()) return -1;
  const bool standardInput = options.filesFrom == "-";
  FILE* in = standardInput ? stdin : std::fopen(options.filesFrom.c_str(), "rb");
  if (!in) {
    std::fprintf(err, "qmend: %s: cannot read the list of paths: %s\n", options.filesFrom.c_str(),
                 std::strerror(errno));
    return 2;
  }
  const int separator = options.nullSeparated ? 0 : '\n';
  std::string name;
  int c;
  errno = 0;
  while ((c = std::getc(in)) != EOF) {
    if (c != separator) {
      name += static_cast<char>(c);
      continue;
    }
    if (!options.nullSeparated && !name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) paths.push_back(name);
    name.clear();
  }
  const bool failed = std::ferror(in);
  const int cause = errno;
  if (!standardInput) std::fclose(in);
  if (failed) {
    std::fprintf(err, "qmend: %s: cannot read the list of paths: %s\n", options.filesFrom.c_str(),
                 std::strerror(cause ? cause : EIO));
    return 2;
  }
  if (!options.nullSeparated && !name.empty() && name.back() == '\r') name.pop_back();
  if (!name.empty()) paths.push_back(name);
  return -1;
}

void TakeInPaths(CItemList& list, const std::vector<std::string>& paths, const ItemsOptions& options,
                 qm::Purpose purpose, std::vector<std::string>* problems, std::vector<std::string>* full) {
  DropPaths(list, paths, options, purpose, problems, full);
  ExpandDropped(list, problems);
}

void DropPaths(CItemList& list, const std::vector<std::string>& paths, const ItemsOptions& options,
               qm::Purpose purpose, std::vector<std::string>* problems, std::vector<std::string>* full) {
  std::vector<std::string> names;
  for (const std::string& p : paths) names.push_back(ArgumentPath(p));
  // The drop looks at each name once; its count, the expansion and the problems below reuse it.
  list.page.collector.keepLookedUp = true;
  list.page.collector.lookedUp.clear();
  list.page.expand = ExpandSettingsOf(options);
  list.page.collector.followLinks = qm::FollowsLinksFor(purpose, options.follow);
  list.page.collector.enterNamedLinks = qm::EntersNamedLinksFor(purpose);
  list.rules = WalkRulesOf(options, purpose);
  list.page.collector.rules = &list.rules;
  const bool lists = purpose == qm::Purpose::List || purpose == qm::Purpose::ListWipe;
  list.page.collector.recordLeftOut = lists && options.why;
  list.page.OnDropFiles(names);
  if (problems) {
    const auto& looked = list.page.collector.lookedUp;
    for (size_t i = 0; i < paths.size(); ++i) {
      const std::string& name = names[i];
      if (name.size() > kMaxPathLength) {
        problems->push_back(paths[i] + ": path too long");
        continue;
      }
      auto it = looked.find(name);
      int error = 0;
      struct stat st;
      if (it != looked.end()) error = it->second.error;
      else if (::lstat(name.c_str(), &st) != 0) error = errno;
      if (error) problems->push_back(paths[i] + ": " + std::strerror(error));
    }
  }
  if (full) *full = std::move(names);
}

void ExpandDropped(CItemList& list, std::vector<std::string>* problems, bool unasked) {
  if (unasked) list.page.ExpandUnasked();
  else list.page.OnExpand();
  // A folder the expansion could not list leaves its entries out of the list.
  if (problems) {
    for (const auto& [dir, cause] : list.page.collector.unlistedDirs) {
      problems->push_back(list.Shown(dir) + ": cannot list the folder: " + cause);
    }
    // Each begins with the folder whose rules it is ("FOLDER: PROBLEM").
    for (const std::string& problem : list.page.collector.ruleProblems) {
      const size_t colon = problem.find(": ");
      problems->push_back(colon == std::string::npos ? problem
                                                     : list.Shown(problem.substr(0, colon)) + problem.substr(colon));
    }
  }
}

void StreamExpansion(CItemList& list, qm::CStreamedItems& items, std::vector<std::string>& problems) {
  items.Make([&list, &items, &problems](const std::atomic<bool>& stop) {
    CFileCollector& collector = list.page.collector;
    // The front end belongs to the run's thread; this one only walks.
    collector.pumps = false;
    collector.stop = &stop;
    collector.onAppended = [&collector, &items](const CTextBuffer& entry) {
      items.Add(entry.c_str(), collector.origins.Find(entry.c_str()));
    };
    // What the walk finds lives in items alone: the run reads nothing else of it.
    collector.onTaken = [&collector, &items](const std::string& entry) {
      items.Add(entry, collector.origins.Find(entry));
    };
    ExpandDropped(list, &problems, true);
    // The walk held much of the tree while it told it, in its threads' arenas, and has freed it:
    // given back now, it is not part of the peak the search's own memory reaches after it.
    qm::os::ReturnFreedMemory();
    collector.onTaken = nullptr;
    collector.onAppended = nullptr;
    collector.stop = nullptr;
    collector.pumps = true;
  });
}

bool RulesRefused(const CItemList& list, FILE* err) {
  if (list.page.collector.ruleProblems.empty()) return false;
  std::fputs(
      "qmend: nothing was changed: the walk could not apply the rules it was asked to keep to\n"
      "qmend: (--no-ignore walks without the ignore files, and without libgit2 unless -g is given)\n",
      err);
  return true;
}

int CheckFilters(const ItemsOptions& options, FILE* err) {
  std::string error = qm::CheckExpandFilters(ExpandSettingsOf(options));
  if (error.empty()) return -1;
  std::fprintf(err, "qmend: %s\n", error.c_str());
  return 2;
}

std::vector<std::string> ExpandPaths(const std::vector<std::string>& paths, const ItemsOptions& options,
                                     std::vector<std::string>* problems) {
  CItemList list;
  TakeInPaths(list, paths, options, qm::Purpose::Search, problems);
  return list.Items();
}

std::vector<std::string> CItemList::Items() const {
  std::vector<std::string> items;
  items.reserve(static_cast<size_t>(Count()));
  // ItemAt points into the list box; each text is copied here, which lets ExpandPaths return the
  // items after its own list is gone.
  for (int i = 0; i < Count(); ++i) items.emplace_back(ItemAt(i));
  return items;
}

int PrintItemList(const CItemList& list, FILE* out, FILE* err) {
  int failure = 0;
  for (int i = 0; i < list.Count(); ++i) {
    errno = 0;
    if (std::fputs(list.Shown(list.ItemAt(i)).c_str(), out) == EOF || std::fputc('\n', out) == EOF) {
      failure = errno ? errno : EIO;
      break;
    }
  }
  for (const auto& [path, why] : list.page.collector.leftOut) {
    if (failure) break;
    errno = 0;
    const std::string rule = list.shown ? WhyAsGiven(why, *list.shown) : why;
    if (std::fprintf(out, "left out (%s): %s\n", rule.c_str(), list.Shown(path).c_str()) < 0)
      failure = errno ? errno : EIO;
  }
  errno = 0;
  if (std::fflush(out) != 0 && failure == 0) failure = errno ? errno : EIO;
  const CItemListPage& page = list.page;
  std::fprintf(err, "Files: %u  Dirs: %u  N of dropped: %u\n", page.fileCount, page.dirCount, page.droppedCount);
  return failure;
}

namespace {

std::string Counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Stands between the wipe and the registered front end to see how its questions were answered.
class CAnswerWatch : public qm::IFrontEnd {
 public:
  // Yes answers to boxes that offer a choice. RunItemsCommand takes two of them as consent to both
  // of the wipe's questions.
  int yes = 0;
  // Registers itself and keeps the front end that was there before. The destructor puts that one
  // back, so watches must end in the reverse order of their making.
  CAnswerWatch() : inner(qm::SetFrontEnd(this)) {}
  ~CAnswerWatch() override { qm::SetFrontEnd(inner); }
  CAnswerWatch(const CAnswerWatch&) = delete;
  CAnswerWatch& operator=(const CAnswerWatch&) = delete;
  qm::Answer Box(const std::string& text, const std::string& caption, qm::Buttons buttons) override {
    // With no front end behind it nobody can be asked, and the answer is No, so the wipe is not
    // confirmed.
    qm::Answer a = inner ? inner->Box(text, caption, buttons) : qm::Answer::No;
    // A box with just an Ok button is a notice and must not count as consent.
    if (buttons != qm::Buttons::Ok && a == qm::Answer::Yes) ++yes;
    return a;
  }
  void Pump() override {
    if (inner) inner->Pump();
  }

 private:
  // Not owned, and null when no front end was registered.
  qm::IFrontEnd* inner;
};

}  // namespace

std::string WipeQuestion(const CItemList& list, size_t shown) {
  size_t files = 0, dirs = 0, others = 0;
  const size_t count = static_cast<size_t>(list.Count());
  for (int i = 0; i < list.Count(); ++i) {
    // As the wipe sees them: a link is wiped as a link, never as what it points to (and an
    // entry deep in a tree is looked at through its folder, as the wipe reaches it).
    const qm::CEntryInfo info = qm::GetEntryInfo(list.ItemAt(i));
    if (info.regular) ++files;
    else if (info.kind == 2 && !info.link) ++dirs;
    else ++others;
  }
  std::string text;
  for (size_t i = 0; i < count && i < shown; ++i) text += "  " + list.Shown(list.ItemAt(static_cast<int>(i))) + "\n";
  if (count > shown) text += "  \u2026and " + std::to_string(count - shown) + " more\n";
  std::vector<std::string> parts;
  if (files > 0 || (dirs == 0 && others == 0)) parts.push_back(Counted(files, "file", "files"));
  if (dirs > 0) parts.push_back(Counted(dirs, "folder", "folders"));
  if (others > 0) parts.push_back(Counted(others, "other entry", "other entries"));
  text += "Wipe ";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text + "?";
}

int WipeItems(CItemList& list) {
  // Taken before the wipe, because an empty box afterwards means success only if it held
  // something. Entries still in the box, declined or not wiped, give 1.
  int before = list.box.Count();
  list.page.OnWipe();
  return before > 0 && list.box.Count() == 0 ? 0 : 1;
}

int SaveParameters(const std::string& path, const CBufferSettings& settings, FILE* err) {
  // The parameter file functions work on pages, so a page made just for this call carries the
  // settings.
  CMainConfigPage1 page;
  page.values = settings;
  if (SaveParameterFile(path, {&page})) return 0;
  std::fprintf(err, "qmend: %s: cannot write the parameter file: %s\n", path.c_str(), std::strerror(errno));
  return 2;
}

int LoadParameters(const std::string& path, CBufferSettings& settings, FILE* err) {
  CMainConfigPage1 page;
  page.values = settings;
  page.TakeSnapshot();
  // Loading takes what fits and leaves the rest; here a file that does not hold exactly its
  // records is refused, before any of its values is used. The file is read once: what is
  // judged is what is loaded, and a failed read is told as one.
  std::string bytes;
  std::string problem = ReadParameterBytes(path, bytes);
  if (problem.empty()) problem = CheckParameterBytes(bytes, {&page});
  if (!problem.empty()) {
    std::fprintf(err, "qmend: %s: cannot load the parameter file: %s\n", path.c_str(), problem.c_str());
    return 2;
  }
  CMemorySource source(bytes.data(), bytes.size());
  if (!LoadPresets(source, {&page})) {
    std::fprintf(err, "qmend: %s: cannot read the parameter file\n", path.c_str());
    return 2;
  }
  if (!page.values.IsValid()) {
    std::fprintf(err, "qmend: %s: %s (buffer size %u, overlap %u)\n", path.c_str(), kBufferOverlapMessage,
                 page.values.bufferSize, page.values.overlap);
    return 2;
  }
  settings = page.values;
  return 0;
}

// Loading comes first, so with both options given the saved file gets the loaded values; a load
// that fails ends here and writes nothing.
int ApplyParameterFiles(const ItemsOptions& options, CBufferSettings& buffer, FILE* err) {
  if (!options.loadParFile.empty()) {
    if (int status = LoadParameters(options.loadParFile, buffer, err); status != 0) return status;
  }
  if (!options.saveParFile.empty()) {
    if (int status = SaveParameters(options.saveParFile, buffer, err); status != 0) return status;
  }
  return options.parametersOnly ? 0 : -1;
}

int RunItemsCommand(const ItemsOptions& options, const std::vector<std::string>& paths, bool canConfirm, FILE* out,
                    FILE* err, FILE* screen) {
  if (options.wipe && !options.list && !canConfirm) {
    std::fputs(
        "qmend: standard input is not a terminal, so nobody is there to confirm the wipe.\n"
        "Run it from a terminal, or add --yes to wipe without asking.\n",
        err);
    return 2;
  }
  const bool wiping = options.wipe && !options.list;
  // A filter that does not compile would let every entry through: a wipe would destroy them all.
  if (int status = CheckFilters(options, err); status >= 0) {
    if (wiping) std::fputs("qmend: nothing was wiped\n", err);
    return status;
  }
  std::vector<std::string> problems, full;
  CItemList list;
  // --list --wipe takes the wipe's walk: what it lists is what the wipe destroys.
  DropPaths(list, paths, options, ItemsPurpose(options), &problems, &full);
  // What it prints names the paths as they were given; an ignore file, below a folder as the
  // walk resolved it.
  CPathsAsGiven given;
  given.ShowEachAs(std::move(full), paths);
  if (options.why) given.AddResolved();
  list.shown = &given;
  ExpandDropped(list, &problems);
  for (const std::string& problem : problems) std::fprintf(err, "qmend: %s\n", problem.c_str());
  if (options.list) {
    // --list wins over --wipe: it shows what a wipe would destroy.
    if (int failure = PrintItemList(list, out, err); failure != 0) {
      std::fprintf(err, "qmend: report: %s\n", std::strerror(failure));
      std::clearerr(out);  // told once
      return 2;
    }
    if (!problems.empty()) return 2;
    return list.box.Count() > 0 ? 0 : 1;
  }
  // Nothing is destroyed unless every word named something and every folder was listed: a word
  // meant as a pattern, or a folder read in part, would make the list something other than
  // what the user had in mind.
  if (!problems.empty()) {
    std::fputs(
        "qmend: nothing was wiped: --wipe takes no pattern, so every word after the options must name\n"
        "qmend: an existing file or folder, and every folder must be readable\n",
        err);
    return 2;
  }
  if (list.box.Count() == 0) {
    std::fprintf(err, "qmend: %s The list is empty after the expansion and its filters; nothing was wiped\n",
                 kNothingToWipe);
    return 2;
  }
  // The two questions that follow say nothing of what they destroy; the screen shows it first.
  if (screen) {
    std::fprintf(screen, "%s\n", WipeQuestion(list).c_str());
    std::fflush(screen);
  }
  CAnswerWatch watch;
  if (WipeItems(list) == 0) return 0;
  // Both questions answered yes and entries are left: they could not be wiped.
  return watch.yes >= 2 ? 2 : 1;
}

}  // namespace qm::cli
