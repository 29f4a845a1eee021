// Random trees, random contents and random decisions, each run once on one thread and once on
// eight: the report, the counts, everything the views were told and every file and name on the
// disk must come out the same. The trees hold folders listed before the items inside them (and
// renamed by the run), the same file under a second path and as a hard link, a missing item
// and a binary file; the user answers some occurrences one at a time before "Process all !",
// a view may end an item in the middle, as qmend's -l and -m do, and "Process all !" may go off
// at an item.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/run.h"
#include "engine/run_fixture.h"
#include "engine/streamed_items.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

namespace fs = std::filesystem;
using qm::test::Act;
using qm::test::ReadFile;
using qm::test::TempDir;
using qm::test::WriteFile;
using qm::CRun;
using qm::Decision;

// Everything the views hear, as one log, with the run's folder written as "@".
class LoggingRun {
 public:
  qm::test::VectorItems items;
  CRun* run = nullptr;
  std::string root;
  std::vector<std::string> log;
  // The occurrence of an item at which the views end it (0: never), by the item's number.
  std::map<std::string, int> stopAt;
  int allOffAt = 0;  // the item (1 the first shown) at which "Process all !" goes off, 0: never

  class Views : public qm::test::RecordingViews {
   public:
    LoggingRun* owner = nullptr;
    std::string item;
    int inItem = 0;
    void ShowCurrentItem(const std::string& i) override {
      item = i;
      inItem = 0;
      owner->Log("item " + i);
      // The user switches "Process all !" off as this item comes up.
      if (++items == owner->allOffAt) owner->run->SetProcessAll(false);
    }
    int items = 0;
    void ContentPassed(const char* data, size_t length, uint64_t offset) override {
      owner->Log("passed " + std::to_string(offset) + " " + std::string(data, length));
    }
    void ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start,
                           size_t length) override {
      // What a view may read: from the last occurrence on, to one byte past this one.
      owner->Log("occurrence " + std::to_string(offset + start) + " " + std::string(data + start, length) +
                 (start + length < dataLength ? " then " + std::string(1, data[start + length]) : " at end"));
      auto stop = owner->stopAt.find(item);
      if (stop != owner->stopAt.end() && ++inItem == stop->second) owner->run->SkipItem();
    }
    void NameOccurrence(const std::string& name, size_t start, size_t length) override {
      owner->Log("name " + name + " " + std::to_string(start) + " " + std::to_string(length));
    }
    void ShowContext(const std::string& text, size_t from, size_t to) override {
      owner->Log("context " + text + " " + std::to_string(from) + " " + std::to_string(to));
    }
    void AddReportLine(const std::string& line) override { owner->Log("report " + line); }
    void ShowFailure(const std::string& path, const std::string& cause) override {
      owner->Log("failure " + path + " " + cause);
    }
    void OccurrenceReplacement(const std::string& text) override { owner->Log("replacement " + text); }
    void OccurrenceDecided(bool replaced) override { owner->Log(replaced ? "replaced" : "kept"); }
    void ContentReplaced(const std::string& path) override { owner->Log("content replaced " + path); }
    void ItemRenamed(const std::string& path, const std::string& name) override {
      owner->Log("renamed " + path + " " + name);
    }
    void RenameFailed(const std::string& path, const std::string& name, const std::string& cause) override {
      owner->Log("rename failed " + path + " " + name + " " + cause);
    }
    void ShowTotalFound(int t) override { total = t; }
    void RunEnded(int found, int failures, bool cancelled) override {
      owner->Log("ended " + std::to_string(found) + " " + std::to_string(failures) + " " + std::to_string(cancelled));
    }
  };
  Views logged;

  LoggingRun() { logged.owner = this; }
  void Log(std::string line) {
    for (size_t at = 0; !root.empty() && (at = line.find(root, at)) != std::string::npos;) line.replace(at, root.size(), "@");
    log.push_back(std::move(line));
  }
};

// The tree as it is on the disk: each entry's path, kind and content (or link count).
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (it->is_directory()) entries.push_back("dir " + rel);
    else entries.push_back("file " + rel + " " + std::to_string(it->hard_link_count()) + " " + ReadFile(it->path()));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

struct RandomTree {
  std::vector<std::pair<std::string, std::string>> files;  // relative path, content
  std::vector<std::string> folders;
  std::vector<std::string> items;                          // relative, in list order
  std::vector<std::pair<std::string, std::string>> links;  // hard link, its file
};

std::string Word(std::mt19937& rng) {
  static const char* const kWords[] = {"ab", "aab", "b", "cab", "abc", "ba", "x", "abab", "\n", " ", "c\n"};
  return kWords[rng() % (sizeof kWords / sizeof *kWords)];
}

RandomTree MakeTree(std::mt19937& rng) {
  RandomTree t;
  const int folders = 2 + static_cast<int>(rng() % 3);
  for (int f = 0; f < folders; ++f) {
    // Some folder names hold the pattern: a run over names renames them, before their items.
    const std::string folder = (rng() % 2 ? "ab" : "d") + std::to_string(f);
    t.folders.push_back(folder);
    t.items.push_back(folder);
    const int count = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < count; ++k) {
      const std::string name = folder + "/" + (rng() % 3 == 0 ? "ab" : "f") + std::to_string(k) + ".txt";
      std::string content;
      // Now and then a file whose recording a worker hands over in several batches.
      const int words = static_cast<int>(k > 0 ? rng() % 40 : f == 0 && rng() % 4 == 0 ? 40000 : rng() % 400);
      for (int w = 0; w < words; ++w) content += Word(rng);
      if (rng() % 9 == 0) content += std::string("\0ab", 3);
      t.files.push_back({name, content});
      t.items.push_back(name);
    }
  }
  // The same file again through another path, a hard link to a file, and an item not there.
  const std::string& some = t.files[rng() % t.files.size()].first;
  t.items.push_back(t.folders[0] + "/../" + some);
  const std::string& linked = t.files[rng() % t.files.size()].first;
  t.links.push_back({t.folders.back() + "/linkab", linked});
  t.items.push_back(t.folders.back() + "/linkab");
  t.items.push_back("gone.txt");
  // A few items listed twice, at random places.
  for (int k = 0; k < 2; ++k) t.items.insert(t.items.begin() + static_cast<long>(rng() % t.items.size()), some);
  return t;
}

struct RunSetup {
  bool searchOnly = false, names = false, dirs = false, context = true, leaveBinaryUnchanged = false, dryRun = false;
  CBufferSettings buffer{64, 8};
  std::deque<Act> acts;  // then everything
  bool processAll = true;
  std::map<std::string, int> stopAt;
  int allOffAt = 0;
  // The views want nothing of a content after its first occurrence, nor its passed bytes (as -l).
  bool firstOnly = false;
};

// How the run gets its list: whole before it starts, or from a thread that is still making it
// (now and then pausing, as a walk does at a large folder).
enum class ListMade { First, Meanwhile };

std::vector<std::string> RunOnce(const RandomTree& t, const RunSetup& s, int jobs, std::vector<std::string>& tree,
                                 int itemJobs = 0, ListMade made = ListMade::First) {
  TempDir dir;
  for (const auto& folder : t.folders) qm::test::MakeDir(dir / folder);
  for (const auto& [path, content] : t.files) WriteFile(dir / path, content);
  for (const auto& [link, file] : t.links) EXPECT_EQ(::link((dir / file).c_str(), (dir / link).c_str()), 0);
  LoggingRun r;
  r.root = dir.path();
  for (const auto& item : t.items) r.items.paths.push_back(dir / item);
  qm::CStreamedItems streamed;
  IItemSource& source = made == ListMade::First ? static_cast<IItemSource&>(r.items) : streamed;
  CRun run(source, r.logged);
  r.run = &run;
  CSearchOptions options;
  if (made == ListMade::Meanwhile) {
    streamed.Make([&r, &streamed](const std::atomic<bool>& stop) {
      std::mt19937 pauses(static_cast<unsigned>(r.items.paths.size()));
      for (int i = 0; i < r.items.Count() && !stop; ++i) {
        if (pauses() % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(pauses() % 2000));
        // The paths are not changed while the list lives: their texts stay where they are.
        streamed.Add(r.items.paths[static_cast<size_t>(i)].c_str(), r.items.OriginAt(i));
      }
    });
  }
  for (const auto& [item, k] : s.stopAt) r.stopAt[dir / item] = k;
  r.allOffAt = s.allOffAt;
  options.pattern = "a+b";
  options.replacement = "<$&>";
  options.searchOnly = s.searchOnly;
  options.inContent = 1;
  options.inFileNames = s.names;
  options.inDirNames = s.dirs;
  std::deque<Act> acts = s.acts;
  r.logged.decide = [&] {
    Act a = Act::All;
    if (!acts.empty()) {
      a = acts.front();
      acts.pop_front();
    }
    return DecisionFor(a);
  };
  qm::CRunSettings settings;
  settings.purpose = qm::test::PurposeOf(options, s.dryRun);
  settings.search = options;
  settings.buffer = s.buffer;
  settings.views.context = s.context ? qm::CViewWants::Context::Always : qm::CViewWants::Context::Never;
  settings.acceptAllAtStart = s.processAll;
  settings.views.firstOccurrenceSuffices = s.firstOnly;
  if (s.firstOnly) settings.views.contentPassed = false;
  settings.leaveBinaryUnchanged = s.leaveBinaryUnchanged;
  settings.flush = qm::FlushPolicy::Unflushed;
  settings.jobs = jobs;
  settings.itemJobs = itemJobs;
  qm::test::ScriptedFrontEnd frontEnd;
  EXPECT_TRUE(qm::test::StartAnswered(run, frontEnd, settings));
  for (const auto& failure : run.Failures()) r.Log("failed " + failure.path + " " + failure.cause);
  r.Log("total " + std::to_string(run.TotalFound()));
  // The progress ends at the whole list, however it grew meanwhile.
  EXPECT_EQ(r.logged.progressMax, static_cast<int>(t.items.size()));
  EXPECT_EQ(r.logged.progress, static_cast<int>(t.items.size()));
  tree = Tree(dir.path());
  return r.log;
}

TEST(Parallel, RandomTreesAndDecisionsGiveTheOneThreadResultOnEightThreads) {
  const char* seed = std::getenv("QM_RANDOM_SEED");
  std::mt19937 rng(seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 20261222u);
  int failures = 0;
  for (int round = 0; round < 60 && failures < 3; ++round) {
    const RandomTree t = MakeTree(rng);
    RunSetup s;
    const int kind = round % 6;
    s.searchOnly = kind == 1 || kind == 4;
    s.names = kind >= 2 && rng() % 2;
    s.dirs = kind >= 2;
    s.context = rng() % 2;
    s.leaveBinaryUnchanged = rng() % 2;
    s.dryRun = kind == 5 && rng() % 2;
    s.buffer = rng() % 2 ? CBufferSettings{64, 8} : CBufferSettings{65536, 512};
    if (rng() % 3 == 0) {
      // The user answers the first occurrences, then takes "Process all !".
      s.processAll = false;
      for (int k = static_cast<int>(rng() % 6); k > 0; --k)
        s.acts.push_back(rng() % 3 == 0 ? Act::SkipFile : rng() % 2 ? Act::Skip : Act::Accept);
    }
    // Now and then the user switches "Process all !" off at an item, and answers from there.
    if (rng() % 4 == 0) {
      s.allOffAt = 1 + static_cast<int>(rng() % t.items.size());
      for (int k = static_cast<int>(rng() % 8); k > 0; --k) s.acts.push_back(rng() % 2 ? Act::Skip : Act::Accept);
    }
    if (kind == 4 || rng() % 3 == 0) {
      // A view that ends some items at an occurrence, as qmend's -l and -m do.
      for (const auto& [path, content] : t.files)
        if (rng() % 2) s.stopAt[path] = 1 + static_cast<int>(rng() % 3);
    }
    std::vector<std::string> oneTree, eightTree;
    // In two rounds of three the list is still being made while one run goes on: the one on
    // one thread, or the one on eight.
    const ListMade oneMade = round % 3 == 1 ? ListMade::Meanwhile : ListMade::First;
    const ListMade eightMade = round % 3 == 2 ? ListMade::Meanwhile : ListMade::First;
    const std::vector<std::string> one = RunOnce(t, s, 1, oneTree, 0, oneMade);
    const std::vector<std::string> eight = RunOnce(t, s, 8, eightTree, 0, eightMade);
    const std::string where = "round " + std::to_string(round) + " kind " + std::to_string(kind) +
                              (round % 3 == 1 ? " (list made meanwhile on one thread)"
                               : round % 3 == 2 ? " (list made meanwhile on eight)" : "");
    if (one != eight) {
      size_t at = static_cast<size_t>(std::mismatch(one.begin(), one.end(), eight.begin(), eight.end()).first - one.begin());
      ADD_FAILURE() << where << ": the views' logs differ at line " << at << "\n one:   "
                    << (at < one.size() ? one[at] : "(end)") << "\n eight: " << (at < eight.size() ? eight[at] : "(end)");
      ++failures;
      continue;
    }
    if (oneTree != eightTree) {
      ADD_FAILURE() << where << ": the trees differ\n" << testing::PrintToString(oneTree) << "\n"
                    << testing::PrintToString(eightTree);
      ++failures;
    }
  }
}

TEST(Parallel, ALargeFilesPartsAlsoGoToTheWorkersThatTakeNoWholeItems) {
  // Six workers, two of which take whole items: the others run only the parts a large file is
  // searched in (with a 64-byte buffer, from 16 KiB on). Between small files, as in a tree.
  std::mt19937 rng(7);
  RandomTree t;
  for (int k = 0; k < 40; ++k) {
    std::string content;
    const bool large = k % 13 == 5;
    while (content.size() < (large ? 60000u : 200u)) content += Word(rng);
    t.files.push_back({"f" + std::to_string(k), content});
    t.items.push_back("f" + std::to_string(k));
  }
  RunSetup s;
  s.searchOnly = true;
  s.context = false;
  // The parts pass their bytes on in other pieces than one pass does; each byte still comes
  // once, in order, between the same occurrences' reports.
  auto events = [](const std::vector<std::string>& log) {
    std::vector<std::string> kept;
    std::string passed;
    for (const std::string& line : log) {
      if (line.rfind("passed ", 0) == 0) passed += line.substr(line.find(' ', 7) + 1);
      else kept.push_back(line);
    }
    kept.push_back(passed);
    return kept;
  };
  std::vector<std::string> oneTree, sixTree, twoOfSixTree;
  const std::vector<std::string> one = events(RunOnce(t, s, 1, oneTree));
  EXPECT_EQ(events(RunOnce(t, s, 6, sixTree)), one);
  EXPECT_EQ(events(RunOnce(t, s, 6, twoOfSixTree, 2)), one);
  EXPECT_EQ(oneTree, twoOfSixTree);
}

TEST(Parallel, ViewsThatWantOnlyAFilesFirstOccurrenceHearWhatOneThreadGivesOfLargeFilesParts) {
  // As -l: the views end every item at its first occurrence, and the run knows they will, so
  // each part of a large file stops at its own first one. Occurrences early, late and nowhere
  // in a large file (from 16 KiB on with a 64-byte buffer), and in small files between.
  std::mt19937 rng(11);
  RandomTree t;
  RunSetup s;
  s.searchOnly = true;
  s.context = false;
  s.firstOnly = true;
  for (int k = 0; k < 30; ++k) {
    const bool large = k % 7 == 3;
    std::string content;
    while (content.size() < (large ? 70000u : 300u)) {
      std::string w = Word(rng);
      // Without a's and b's, a large file's only occurrence is where it is put below.
      if (large) std::replace_if(w.begin(), w.end(), [](char c) { return c == 'a' || c == 'b'; }, 'x');
      content += w;
    }
    if (large && k % 3 != 2) content.insert(k % 3 == 0 ? 100 : content.size() - 100, "ab\nab ");
    const std::string name = "f" + std::to_string(k);
    t.files.push_back({name, content});
    t.items.push_back(name);
    s.stopAt[name] = 1;
  }
  std::vector<std::string> oneTree, sixTree;
  const std::vector<std::string> one = RunOnce(t, s, 1, oneTree);
  EXPECT_EQ(RunOnce(t, s, 6, sixTree), one);
  EXPECT_EQ(RunOnce(t, s, 6, sixTree, 2), one);
  EXPECT_EQ(oneTree, sixTree);
}

}  // namespace
