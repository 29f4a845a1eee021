#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/content_workers.h"
#include "engine/run.h"
#include "engine/run_fixture.h"
#include "engine/streamed_items.h"
#include "platform/posix.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

using qm::Answer;
using qm::Buttons;
using qm::StartResult;
using qm::test::Act;
using qm::test::ReadFile;
using qm::test::ScriptedRun;
using qm::test::TempDir;
using qm::test::WriteFile;

// The first line of a report, written as two literals that join into one string. Body() drops this
// line and "Process started..." after it, so only tests that compare the whole report need it.
const std::string kHeader =
    "------------------------------------------------------------------   Report   "
    "------------------------------------------------------------------";

TEST(RunDriver, ChecksComeInOrderWithTheirTexts) {
  struct C {
    std::function<void(ScriptedRun&)> setup;
    std::string text, caption;
  };
  const std::vector<C> table = {
      {[](ScriptedRun& r) { r.options.inContent = 0; },
       "Attention! No checkbox checked at WHAT page!\r\n                   Nothing to search for.", "Message"},
      {[](ScriptedRun& r) { r.options.pattern.clear(); }, "No phrase choosen!", "Message"},
      {[](ScriptedRun& r) { r.items.paths.clear(); }, "No file choosen!", "Message"},
      {[](ScriptedRun& r) { r.options.pattern = "a("; }, "Regexp error!\r\npattern error at offset 2: missing closing parenthesis",
       "QM message"},
      {[](ScriptedRun& r) { r.buffer = {512, 512}; }, "Buffer size must be greater than overlap!", "QMend Message"},
      {[](ScriptedRun& r) { r.options.replacement = "$2"; },
       std::string(qm::kReplacementErrorMessage) +
           "\r\nreplacement error at offset 0: there is no group 2: the pattern has 1",
       "QM message"},
      {[](ScriptedRun& r) { r.options.replacement = "x\\"; },
       std::string(qm::kReplacementErrorMessage) +
           "\r\nreplacement error at offset 1: a \"\\\" ends the text (write \"\\\\\" for a backslash)",
       "QM message"},
  };
  for (const auto& c : table) {
    TempDir dir;
    ScriptedRun r;
    WriteFile(dir / "f", "the qmend is cool");
    r.items.paths = {dir / "f"};
    c.setup(r);
    EXPECT_EQ(r.Start(), StartResult::Refused) << c.text;
    ASSERT_EQ(r.frontEnd.boxes.size(), 1u) << c.text;
    EXPECT_EQ(r.frontEnd.boxes[0].text, c.text);
    EXPECT_EQ(r.frontEnd.boxes[0].caption, c.caption);
    EXPECT_EQ(r.frontEnd.boxes[0].buttons, Buttons::Ok);
    EXPECT_TRUE(r.views.report.empty());
    EXPECT_EQ(ReadFile(dir / "f"), "the qmend is cool");
  }
}

TEST(RunDriver, SearchOnlyAsksOnlyToStart) {
  TempDir dir;
  ScriptedRun r;
  r.options = CSearchOptions();  // the What page's defaults: search only, ignore case
  r.options.inContent = 1;
  WriteFile(dir / "f", "The QMEND is COOL");
  r.items.paths = {dir / "f"};
  r.frontEnd.answers = {Answer::Yes};
  EXPECT_EQ(r.StartAsAnswered(), StartResult::Ran);
  ASSERT_EQ(r.frontEnd.boxes.size(), 1u);
  EXPECT_EQ(r.frontEnd.boxes[0].text, "Start search/replace?");
  EXPECT_EQ(r.frontEnd.boxes[0].caption, "Question");
  EXPECT_EQ(r.views.report, (std::vector<std::string>{kHeader, "Process started...", dir / "f",
                                                      "  found in content: 1", "Total found: 1", "Done."}));
  EXPECT_EQ(ReadFile(dir / "f"), "The QMEND is COOL");
}

TEST(RunDriver, ReplacingAsksTwiceAndNoStopsIt) {
  for (int no = 0; no < 2; ++no) {
    TempDir dir;
    ScriptedRun r;
    WriteFile(dir / "f", "the qmend is cool");
    r.items.paths = {dir / "f"};
    r.frontEnd.answers = {no == 0 ? Answer::No : Answer::Yes, Answer::No};
    EXPECT_EQ(r.StartAsAnswered(), StartResult::Declined);
    ASSERT_EQ(r.frontEnd.boxes.size(), static_cast<size_t>(no + 1));
    EXPECT_EQ(r.frontEnd.boxes[0].text, "Warning! You are about changing file/dir names\r\nand/or file contents. Sure?");
    EXPECT_TRUE(r.views.report.empty());
  }
}

TEST(RunDriver, ReportOfAReplacingRunIsExact) {
  TempDir dir;
  ScriptedRun r;
  r.options.inFileNames = 1;
  // The group takes in the blanks as well, so $1 puts back each occurrence's own spacing: "qmend
  // is cool" keeps its single blank and "qmend  is cool" its two. A replacement that spelled the
  // words out would level them.
  r.options.pattern = "(qmend +is +)cool";
  r.options.replacement = "$1the BEST";
  WriteFile(dir / "f.txt", "the qmend is cool, qmend  is cool");
  r.items.paths = {dir / "f.txt"};
  EXPECT_EQ(r.Start(), StartResult::Ran);
  // The order counts as much as the wording: the content result, then the rewrite, then the name
  // result, all below the item's own line, with the total after the last item.
  EXPECT_EQ(r.views.report,
            (std::vector<std::string>{kHeader, "Process started...", dir / "f.txt", "  found in content: 2",
                                      "  file replaced.", "  pattern not found in filename", "Total found: 2", "Done."}));
  EXPECT_EQ(ReadFile(dir / "f.txt"), "the qmend is the BEST, qmend  is the BEST");
  EXPECT_EQ(r.views.total, 2);
  // With one item the range is 1, one step is taken and the position ends at that maximum.
  EXPECT_EQ(r.views.progressMax, 1);
  EXPECT_EQ(r.views.progress, 1);
  EXPECT_EQ(r.views.steps, 1);
  EXPECT_EQ(r.views.currentItems, std::vector<std::string>{dir / "f.txt"});
  EXPECT_EQ(r.views.plainContext, "Process done, see report.");
}

TEST(RunDriver, CompileFailureAtStartIsAnInitializationError) {
  // Compiles without letters (the check), not with x: "#" then starts a comment.
  TempDir dir;
  ScriptedRun r;
  r.options.extended = 1;
  r.options.pattern = "(a#)";
  r.options.replacement = "b";
  WriteFile(dir / "f", "a#");
  r.items.paths = {dir / "f"};
  EXPECT_EQ(r.Start(), StartResult::Failed);
  EXPECT_EQ(r.frontEnd.boxes.back().text, "Initialization error!");
  EXPECT_EQ(r.frontEnd.boxes.back().caption, "QMend Message");
  EXPECT_EQ(r.views.report, (std::vector<std::string>{kHeader, "Process started...", "Error!", "Done."}));
  EXPECT_FALSE(r.run.Running());
  EXPECT_EQ(r.views.plainContext, "Process done, see report.");
}

// The text begins with "nRS" and then takes one letter for each option that is on, in the fixed
// order i, m, s, x, u, whatever order they were set in. Clearing ignoreCase and dotAll turns
// "nRSimsx" into "nRSmx".
TEST(RunDriver, ModifierTextFollowsTheOptions) {
  CSearchOptions o;
  EXPECT_EQ(o.ModifierText(), "nRSi");
  o.ignoreCase = 0;
  EXPECT_EQ(o.ModifierText(), "nRS");
  o.ignoreCase = o.multiline = o.dotAll = o.extended = 1;
  EXPECT_EQ(o.ModifierText(), "nRSimsx");
  o.ignoreCase = 0;
  o.dotAll = 0;
  EXPECT_EQ(o.ModifierText(), "nRSmx");
  o.utf = 1;
  EXPECT_EQ(o.ModifierText(), "nRSmxu");
}

TEST(RunDriver, RequestsOutsideARunChangeNothing) {
  TempDir dir;
  ScriptedRun r;
  r.options.pattern = "a";
  r.options.replacement = "b";
  WriteFile(dir / "f", "a");
  r.items.paths = {dir / "f"};
  r.run.SkipItem();
  r.run.CancelRun();
  EXPECT_FALSE(r.run.Running());
  // Neither reaches the next run: its item is searched and replaced as asked.
  ASSERT_TRUE(r.Run());
  EXPECT_EQ(ReadFile(dir / "f"), "b");
  EXPECT_EQ(r.views.awaited, 1);
}

TEST(RunDriver, ProcessAllIsClearedAtStartAndEnd) {
  TempDir dir;
  ScriptedRun r;
  r.options.pattern = "a";
  r.options.replacement = "b";
  WriteFile(dir / "f", "a a");
  r.items.paths = {dir / "f"};
  r.run.SetProcessAll(true);  // checked outside a run
  r.acts = {Act::Skip, Act::Skip};
  ASSERT_TRUE(r.Run());
  EXPECT_EQ(r.views.contexts.size(), 2u);  // both were asked
  EXPECT_EQ(ReadFile(dir / "f"), "a a");
  EXPECT_FALSE(r.run.ProcessingAll());
  EXPECT_FALSE(r.views.processAllShown);
}

TEST(RunDriver, SettingsAreTakenOnceAtTheStart) {
  TempDir dir;
  ScriptedRun r;
  r.options.pattern = "a";
  r.options.replacement = "b";
  WriteFile(dir / "f", "a a");
  r.items.paths = {dir / "f"};
  // The user edits the options while the first occurrence waits.
  r.views.onContext = [&] {
    // This changes the very object that was handed to RunItems, in the middle of the run. A run
    // that read it again would write "ZZZ" or stop replacing; "b b" shows that both occurrences
    // used the values from the start.
    r.options.replacement = "ZZZ";
    r.options.searchOnly = 1;
  };
  ASSERT_TRUE(r.Run());
  EXPECT_EQ(ReadFile(dir / "f"), "b b");
}

TEST(RunDriver, ContentContextAndSelection) {
  TempDir dir;
  ScriptedRun r;
  r.options.searchOnly = 1;
  r.options.pattern = "MATCH";
  r.settings.acceptAllAtStart = true;
  std::string text = std::string(10, 'x') + "MATCH" + std::string(300, 'y') + "MATCH" + "zz";
  WriteFile(dir / "f", text);
  r.items.paths = {dir / "f"};
  ASSERT_TRUE(r.Run());
  ASSERT_EQ(r.views.contexts.size(), 2u);
  const auto& first = r.views.contexts[0];
  EXPECT_EQ(first.text, text.substr(0, 10 + 5 + 120 + 1));  // both ends included
  EXPECT_EQ(first.from, 10u);
  EXPECT_EQ(first.to, 15u);
  const auto& second = r.views.contexts[1];
  EXPECT_EQ(second.text, text.substr(315 - 120));  // up to the last byte of the text
  EXPECT_EQ(second.Selected(), "MATCH");
  EXPECT_EQ(second.from, 120u);
}

TEST(RunDriver, NameContextAndSelection) {
  TempDir dir;
  ScriptedRun r;
  r.options.inContent = 0;
  r.options.inFileNames = 1;
  r.options.pattern = "old";
  r.options.replacement = "new";
  r.settings.acceptAllAtStart = true;
  WriteFile(dir / "old_report.txt", "");
  r.items.paths = {dir / "old_report.txt"};
  ASSERT_TRUE(r.Run());
  ASSERT_EQ(r.views.contexts.size(), 1u);
  std::string colons(36, ':');
  std::string expected = "\r\n\r\nReplace this occurence?\r\n" + colons + "\r\n" + colons + "\r\n" + colons +
                         "\r\n\r\n" + "old_report.txt" + "\r\n\r\n" + colons + "\r\n" + colons + "\r\n" + colons;
  EXPECT_EQ(r.views.contexts[0].text, expected);
  EXPECT_EQ(r.views.contexts[0].from, 145u);
  EXPECT_EQ(r.views.contexts[0].to, 148u);

  ScriptedRun s;
  s.options = r.options;
  s.options.searchOnly = 1;
  s.options.pattern = "new";
  s.settings.acceptAllAtStart = true;
  s.items.paths = {dir / "new_report.txt"};
  ASSERT_TRUE(s.Run());
  ASSERT_EQ(s.views.contexts.size(), 1u);
  EXPECT_EQ(s.views.contexts[0].from, 145u - 29u);
}

// The wait is the view's: the run asks it once for each occurrence it shows, and takes the
// answer it returns (the desktop blinks its button meanwhile, the terminal reads a key).
TEST(RunDriver, TheViewIsAskedOnceForEachShownOccurrence) {
  for (int searchOnly = 0; searchOnly < 2; ++searchOnly) {
    TempDir dir;
    ScriptedRun r;
    r.options.searchOnly = searchOnly;
    r.options.pattern = "a";
    r.options.replacement = "b";
    WriteFile(dir / "f", "a a a");
    r.items.paths = {dir / "f"};
    // Holds how many contexts had been shown at the moment of each question. The values 1, 2, 3
    // mean that each question followed its own occurrence and came before the next was shown.
    std::vector<size_t> shownWhenAsked;
    // Takes the place of the fixture's own answering, so the scripted acts play no part here.
    r.views.decide = [&] {
      shownWhenAsked.push_back(r.views.contexts.size());
      // The size has already grown by this call, so 2 means the second question. Skipping that one
      // gives "b a b"; in a search the same answers leave the file alone.
      return shownWhenAsked.size() == 2 ? qm::Decision::Skip : qm::Decision::Accept;
    };
    ASSERT_TRUE(r.Run());
    EXPECT_EQ(shownWhenAsked, (std::vector<size_t>{1, 2, 3}));
    EXPECT_EQ(ReadFile(dir / "f"), searchOnly ? "a a a" : "b a b");
  }
}

TEST(RunDriver, ProcessAllWhileWaitingAcceptsTheRest) {
  TempDir dir;
  ScriptedRun r;
  r.options.pattern = "a";
  r.options.replacement = "b";
  WriteFile(dir / "f", "a a a a");
  r.items.paths = {dir / "f"};
  // Skip keeps the first "a". All turns "process all" on and accepts the second, and the last two
  // are then accepted without a question, so two acts are enough for four occurrences.
  r.acts = {Act::Skip, Act::All};
  ASSERT_TRUE(r.Run());
  EXPECT_EQ(ReadFile(dir / "f"), "a b b b");
  EXPECT_EQ(r.views.contexts.size(), 4u);  // still shown, but not waited for
}

// Without decisions to wait for, the front end still gets its events when time has passed, so
// that Cancel works in a process-all run.
TEST(RunDriver, ProcessAllRunStillPumpsAndCanBeCancelled) {
  TempDir dir;
  ScriptedRun r;
  r.options.pattern = "a";
  r.options.replacement = "b";
  r.settings.acceptAllAtStart = true;
  WriteFile(dir / "f", "a a a");
  WriteFile(dir / "g", "a");
  r.items.paths = {dir / "f", dir / "g"};
  bool slept = false;
  r.views.onContext = [&] {
    if (!slept) qm::os::SleepMs(60);  // the pump interval passes at the first occurrence
    slept = true;
  };
  // A loaded machine may let the interval pass elsewhere too (before the first occurrence, or
  // again before the cancel is seen), so only a pump after the occurrence cancels, and the count
  // is a lower bound.
  r.frontEnd.onPump = [&] {
    if (slept) r.run.CancelRun();
  };
  ASSERT_TRUE(r.Run());
  EXPECT_GE(r.frontEnd.pumps, 1);
  EXPECT_EQ(r.Body(), (std::vector<std::string>{dir / "f", "  found in content: 1", "  file skipped.",
                                               "Total found: 1", "Done."}));
  EXPECT_EQ(ReadFile(dir / "f"), "a a a");
  EXPECT_EQ(ReadFile(dir / "g"), "a");
}

// A list still being made: the run waits for its next item with the front end's events going
// on, so a cancel meanwhile ends the run, on one thread and on several, while the making goes on.
TEST(RunDriver, ACancelWhileTheListIsStillBeingMadeEndsTheRun) {
  TempDir dir;
  WriteFile(dir / "f", "a");
  WriteFile(dir / "g", "a");
  const std::vector<std::string> paths = {dir / "f", dir / "g"};
  for (int jobs : {1, 4}) {
    CStreamedItems items;
    qm::test::RecordingViews views;
    qm::test::ScriptedFrontEnd frontEnd;
    CRun run(items, views);
    items.Make([&](const std::atomic<bool>& stop) {
      for (const std::string& path : paths) items.Add(path.c_str(), CItemOrigin());
      // A walk that lists on and on (a slow mount), until it is asked to end.
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    frontEnd.onPump = [&] { run.CancelRun(); };
    CRunSettings settings;
    settings.purpose = Purpose::Search;
    settings.search.pattern = "a";
    settings.search.searchOnly = 1;
    settings.search.inContent = 1;
    settings.jobs = jobs;
    settings.acceptAllAtStart = true;
    ASSERT_TRUE(qm::test::StartAnswered(run, frontEnd, settings)) << jobs;
    EXPECT_FALSE(run.Running());
    EXPECT_GE(frontEnd.pumps, 1) << jobs;
    ASSERT_FALSE(views.report.empty());
    EXPECT_EQ(views.report.back(), "Done.");
    // What the run reached, it reached in the list's order.
    const auto f = std::find(views.report.begin(), views.report.end(), paths[0]);
    const auto g = std::find(views.report.begin(), views.report.end(), paths[1]);
    EXPECT_TRUE(g == views.report.end() || f < g) << jobs;
    items.Stop();
  }
}

// A run over contents alone learns an item's kind from opening it; what it reports for each kind
// of item must be what the kind check before the pass reports when names are searched too.
TEST(RunDriver, AContentRunTellsEveryKindOfItemAsTheKindCheckDoes) {
  TempDir dir;
  WriteFile(dir / "f", "x a");
  ASSERT_EQ(::mkdir((dir / "d").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((dir / "d").c_str(), (dir / "to_d").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "walked").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "walked/dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "walked/fifo").c_str(), 0600), 0);
  struct Case {
    std::string item;
    std::vector<std::string> lines;  // after the item's own line
    std::string cause;               // of the failure, if any
  } cases[] = {
      {dir / "f", {"  found in content: 1"}, ""},
      {dir / "missing", {"  file read error"}, "No such file or directory"},
      {dir / "f/below", {"  file read error"}, "Not a directory"},
      {dir / "d", {}, ""},
      {dir / "to_d", {}, ""},
      {dir / "dangling", {"  file read error"}, "No such file or directory"},
      // Found by the walk, the link is an entry of its own: its gone target is no error.
      {dir / "walked/dangling", {}, ""},
      // Found as an entry without content, it is not even opened.
      {dir / "walked/fifo", {}, ""},
      {dir / "fifo", {"  pattern not found in content"}, ""},
      {dir / "f/", {"  file read error"}, "Not a directory"},
      // "." and ".." name no entry of their own: their path line alone.
      {dir / "d/.", {}, ""},
      {dir / "d/..", {}, ""},
  };
  // The item's line and its content lines, and the failures' causes.
  auto run = [&](const std::string& item, bool names, std::vector<std::string>& causes) {
    ScriptedRun r;
    r.options.searchOnly = 1;
    r.options.pattern = "a";
    r.options.inFileNames = names;
    r.settings.acceptAllAtStart = true;
    r.items.paths = {item};
    r.items.origins.RecordRoot(dir / "walked", (dir / "walked").size());
    r.items.origins.RecordSpecial(dir / "walked/fifo");
    EXPECT_TRUE(r.Run());
    std::vector<std::string> lines;
    for (const std::string& line : r.Body())
      if (line == item || line.rfind("  file", 0) == 0 || line.find(" in content") != std::string::npos)
        lines.push_back(line);
    for (const auto& failure : r.run.Failures()) causes.push_back(failure.cause);
    return lines;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    std::vector<std::string> expected = {c.item};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    const std::vector<std::string> expectedCauses =
        c.cause.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.cause};
    for (bool names : {false, true}) {
      std::vector<std::string> causes;
      EXPECT_EQ(run(c.item, names, causes), expected) << (names ? "names too" : "contents only");
      EXPECT_EQ(causes, expectedCauses) << (names ? "names too" : "contents only");
    }
  }
}

}  // namespace

namespace {

// Prepare says what the start would refuse, with its cause, and shows nothing; Start then shows
// the refusal's box (ChecksComeInOrderWithTheirTexts).
TEST(RunDriver, PrepareGivesTheRefusalWithItsCause) {
  using qm::RefusalKind;
  struct C {
    const char* name;
    std::function<void(ScriptedRun&)> setup;
    RefusalKind kind;
    std::string message;  // PCRE2's, for a pattern
    size_t offset;
    bool asWrittenOnly;
  };
  const std::vector<C> table = {
      {"ready", [](ScriptedRun&) {}, RefusalKind::None, "", 0, false},
      {"nothing searched", [](ScriptedRun& r) { r.options.inContent = 0; }, RefusalKind::NothingToSearch, "", 0, false},
      {"no pattern", [](ScriptedRun& r) { r.options.pattern.clear(); }, RefusalKind::NoPattern, "", 0, false},
      {"no items", [](ScriptedRun& r) { r.items.paths.clear(); }, RefusalKind::NoItems, "", 0, false},
      {"pattern", [](ScriptedRun& r) { r.options.pattern = "a("; }, RefusalKind::Pattern,
       "missing closing parenthesis", 2, false},
      // With x, "#" begins a comment: the pattern compiles so, but not as written.
      {"pattern as written", [](ScriptedRun& r) { r.options.extended = 1; r.options.pattern = "a#("; },
       RefusalKind::Pattern, "missing closing parenthesis", 3, true},
      {"pattern with its letters", [](ScriptedRun& r) { r.options.extended = 1; r.options.pattern = "(a#)"; },
       RefusalKind::PatternWithLetters, "missing closing parenthesis", 4, false},
      // A whole-word search's wrap is not counted in the offset.
      {"whole word", [](ScriptedRun& r) {
         r.options.pattern = "a(";
         r.options.wholeWord = 1;
         r.options.ApplyWholeWord();
       }, RefusalKind::Pattern, "missing closing parenthesis", 2, false},
      {"buffer", [](ScriptedRun& r) { r.buffer = {512, 512}; }, RefusalKind::Buffer, "", 0, false},
      {"replacement", [](ScriptedRun& r) { r.options.replacement = "x${2}"; }, RefusalKind::Replacement,
       "there is no group 2: the pattern has 1", 1, false},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScriptedRun r;
    WriteFile(dir / "f", "the qmend is cool");
    r.items.paths = {dir / "f"};
    c.setup(r);
    const qm::CRunRefusal& refusal = r.run.Prepare(r.Settings());
    EXPECT_EQ(refusal.kind, c.kind);
    EXPECT_EQ(refusal.Ready(), c.kind == RefusalKind::None);
    EXPECT_EQ(refusal.error.message, c.message);
    EXPECT_EQ(refusal.error.offset, c.offset);
    EXPECT_EQ(refusal.asWrittenOnly, c.asWrittenOnly);
    EXPECT_EQ(refusal.text.empty(), c.kind == RefusalKind::None);
    EXPECT_TRUE(r.frontEnd.boxes.empty());
    EXPECT_TRUE(r.views.report.empty());
  }
  // A purpose that is not a run's is refused before anything else.
  for (qm::Purpose purpose : {qm::Purpose::List, qm::Purpose::ListWipe, qm::Purpose::Wipe, qm::Purpose::Undo}) {
    ScriptedRun r;
    qm::CRunSettings settings = r.Settings();
    settings.purpose = purpose;
    EXPECT_EQ(r.run.Prepare(settings).kind, RefusalKind::Purpose);
    r.frontEnd.answers = {Answer::Yes, Answer::Yes};
    EXPECT_EQ(r.run.Start(), StartResult::Refused);
    EXPECT_TRUE(r.views.report.empty());
  }
}

// The binary rule leaves a binary file out of a rewrite, and the report says so; a search
// rewrites nothing, so its report has no such line, whatever it counts.
TEST(RunDriver, OnlyARewritingRunReportsABinaryFileSkipped) {
  struct C {
    qm::Purpose purpose;
    bool lineWanted;
  };
  for (const C& c : {C{qm::Purpose::Search, false}, C{qm::Purpose::Replace, true}, C{qm::Purpose::DryRun, true}}) {
    for (int jobs : {1, 4}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.purpose)) + " on " + std::to_string(jobs));
      TempDir dir;
      const std::string binary("a\0a", 3);
      WriteFile(dir / "bin", binary);
      WriteFile(dir / "text", "a");
      ScriptedRun r;
      r.options.pattern = "a";
      r.options.replacement = "b";
      r.options.searchOnly = c.purpose == qm::Purpose::Search;
      r.dryRun = c.purpose == qm::Purpose::DryRun;
      r.settings.leaveBinaryUnchanged = true;
      r.settings.acceptAllAtStart = true;
      r.settings.jobs = jobs;
      r.items.paths = {dir / "bin", dir / "text"};
      ASSERT_TRUE(r.Run());
      std::vector<std::string> expected = {dir / "bin", "  found in content: 2"};
      if (c.lineWanted) expected.push_back("  binary file skipped");
      expected.push_back(dir / "text");
      expected.push_back("  found in content: 1");
      if (c.purpose != qm::Purpose::Search) expected.push_back("  file replaced.");
      expected.insert(expected.end(), {"Total found: 3", "Done."});
      EXPECT_EQ(r.Body(), expected);
      EXPECT_EQ(ReadFile(dir / "bin"), binary);
      // A binary file's occurrences are never shown: the one context is the text file's. The
      // views are told before each of them, on one thread and on several.
      ASSERT_EQ(r.views.contexts.size(), 1u);
      EXPECT_EQ(r.views.contexts[0].text, "a");
      EXPECT_EQ(r.views.binaryOccurrences, (std::vector<bool>{true, true, false}));
    }
  }
}

// A view that shows contexts only for the occurrences it asks about gets none once everything
// is taken unasked; one that never shows them gets none at all.
TEST(RunDriver, TheContextGoesWhereTheViewsWantIt) {
  using Context = qm::CViewWants::Context;
  struct C {
    Context context;
    size_t shown;
  };
  for (const C& c : {C{Context::Always, 4}, C{Context::WhenAsked, 2}, C{Context::Never, 0}}) {
    TempDir dir;
    ScriptedRun r;
    r.options.pattern = "a";
    r.options.replacement = "b";
    r.settings.views.context = c.context;
    WriteFile(dir / "f", "a a a a");
    r.items.paths = {dir / "f"};
    r.acts = {Act::Skip, Act::All};
    ASSERT_TRUE(r.Run());
    EXPECT_EQ(ReadFile(dir / "f"), "a b b b");
    EXPECT_EQ(r.views.contexts.size(), c.shown) << static_cast<int>(c.context);
    EXPECT_EQ(r.views.awaited, 2);
  }
}

TEST(RunDriver, JobsLeftAtZeroAreDecidedOnceForEveryFrontEnd) {
  const int cores = std::max(1, static_cast<int>(qm::os::UsableCores()));
  struct C {
    int jobs, itemJobs;
    qm::CJobCounts expected;
  };
  const std::vector<C> table = {
      {0, 0, {cores, std::min(cores, qm::kItemWorkers)}},
      {1, 0, {1, 1}},
      {16, 0, {16, 16}},  // a given count is that many for everything
      {6, 2, {6, 2}},
      {2, 6, {2, 2}},
      {0, 1, {cores, 1}},
  };
  for (const C& c : table) {
    const qm::CJobCounts got = qm::DecideJobs(c.jobs, c.itemJobs);
    EXPECT_EQ(got.jobs, c.expected.jobs) << c.jobs << "/" << c.itemJobs;
    EXPECT_EQ(got.itemJobs, c.expected.itemJobs) << c.jobs << "/" << c.itemJobs;
  }
}

}  // namespace
