/*
 * Drives a CItemListPage through drops, deletion, emptying and expansion, with a CVectorListBox to
 * fill and a ScriptedFrontEnd to answer its questions. The tests put real files in a temporary
 * folder, run a command and compare views that must agree: the list box's texts,
 * page.collector.result and the page's counts. Answers go into fe.answers before the command that
 * asks, and the boxes it showed are read from fe.boxes afterwards. Expansion settings are written
 * straight into page.expand and stay in force for later commands of the same test.
 */
#include "items/item_list_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>

#include <sys/stat.h>

#include "engine/list_box_items.h"
#include "items/vector_list_box.h"
#include "items/without_dac_override.h"
#include "support/frontend_script.h"
#include "support/list_texts.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

using qm::Answer;
using qm::test::MakeDir;
using qm::test::ScriptedFrontEnd;
using qm::test::TempDir;
using qm::test::WriteFile;

using qm::test::Texts;

// GoogleTest builds a new fixture for every test, so each starts with empty lists, zero counts and
// no boxes shown.
class PageTest : public ::testing::Test {
 protected:
  TempDir t;
  // Never handed to the page by a test, yet the page's questions land in its boxes and are
  // answered from its answers.
  ScriptedFrontEnd fe;
  qm::CVectorListBox box;
  // Built on a reference to box, so box has to be declared first: members are constructed in the
  // order of declaration and destroyed in reverse.
  CItemListPage page{box};
  int countPushes = 0;

  void SetUp() override { page.onCountsChanged = [this] { ++countPushes; }; }
  // The list box and the item list hold the same texts in the same order.
  void ExpectMirrored() { EXPECT_EQ(box.Texts(), Texts(page.collector.result)); }
  // Takes no total of its own: droppedCount must be the sum of the other two, so an item that is
  // neither file nor folder is missing from all three.
  void ExpectCounts(uint32_t files, uint32_t dirs) {
    EXPECT_EQ(page.fileCount, files);
    EXPECT_EQ(page.dirCount, dirs);
    EXPECT_EQ(page.droppedCount, files + dirs);
  }
};

// The expansion tests set only the fields they are about and lean on these values for the rest;
// with them a dropped folder yields its files and its subfolders.
TEST_F(PageTest, DefaultsOfTheExpansionSettings) {
  CExpandSettings s;
  EXPECT_EQ(s.expandDepth, -1);
  EXPECT_EQ(s.expandDirs, 1);
  EXPECT_EQ(s.expandFiles, 1);
  EXPECT_EQ(s.nameFilter, "");
  EXPECT_EQ(s.extFilter, "");
  EXPECT_EQ(s.nameFilterIgnoreCase, 1);
  EXPECT_EQ(s.extFilterIgnoreCase, 1);
  EXPECT_EQ(s.nameFilterWholeWord, 0);
  EXPECT_EQ(s.extFilterWholeWord, 0);
  ExpectCounts(0, 0);
}

TEST_F(PageTest, DropsAppendInOrderAndCountOnlyWhatIsNew) {
  WriteFile(t / "a", "a");
  WriteFile(t / "b", "b");
  WriteFile(t / "c", "c");
  MakeDir(t / "d");
  page.OnDropFiles({t / "a"});
  ExpectCounts(1, 0);
  page.OnDropFiles({t / "a"});
  ExpectCounts(1, 0);
  // Only b and c are new here, so one file becomes three, and a keeps its place at the front
  // although it is named between them.
  page.OnDropFiles({t / "b", t / "a", t / "c"});
  ExpectCounts(3, 0);
  page.OnDropFiles({t / "d"});  // a directory is listed itself, not expanded
  ExpectCounts(3, 1);
  EXPECT_EQ(box.Texts(), (std::vector<std::string>{t / "a", t / "b", t / "c", t / "d"}));
  ExpectMirrored();
  EXPECT_EQ(page.collector.source.n, 0);
  // One push for each of the four drops, including the second, which added nothing.
  EXPECT_EQ(countPushes, 4);
  // A run reads the items from the list box.
  CListBoxItems items(box);
  ASSERT_EQ(items.Count(), 4);
  EXPECT_EQ(items.At(3), t / "d");
}

TEST_F(PageTest, RecountLeavesVanishedItemsUncounted) {
  WriteFile(t / "a", "a");
  WriteFile(t / "b", "b");
  page.OnDropFiles({t / "a", t / "b"});
  std::filesystem::remove(t / "a");
  // The counts are not live: a is gone from the disk, but they stay at 2 until a command recounts.
  ExpectCounts(2, 0);
  box.SetSelected(1, true);
  fe.answers = {Answer::Yes};
  EXPECT_TRUE(page.DeleteSelected(true));
  EXPECT_EQ(box.Texts(), std::vector<std::string>{t / "a"});
  // The list still holds a, but nothing is left at that path to count as a file or a folder.
  ExpectCounts(0, 0);
  ExpectMirrored();
}

TEST_F(PageTest, DeleteSelectedAsksWithTheCountAndHonoursTheAnswer) {
  for (const char* n : {"a", "b", "c", "d"}) WriteFile(t / n, n);
  page.OnDropFiles({t / "a", t / "b", t / "c", t / "d"});
  EXPECT_TRUE(page.DeleteSelected(true));  // nothing selected: no question
  EXPECT_TRUE(fe.boxes.empty());
  for (int i : {0, 2, 3}) box.SetSelected(i, true);
  // No and Cancel are treated alike: the call returns false and changes neither the list nor the
  // counts.
  for (Answer declined : {Answer::No, Answer::Cancel}) {
    fe.answers = {declined};
    EXPECT_FALSE(page.DeleteSelected(true));
    EXPECT_EQ(box.Count(), 4);
    ExpectCounts(4, 0);
  }
  ASSERT_EQ(fe.boxes.size(), 2u);
  EXPECT_EQ(fe.boxes[0].text, "Delete the 3 items from the list?");
  EXPECT_EQ(fe.boxes[0].caption, "");
  EXPECT_EQ(fe.boxes[0].buttons, qm::Buttons::YesNoCancelDefaultNo);
  // Nothing selects the entries again, so this also shows that the selection of 0, 2 and 3
  // outlived both refusals; only b, at index 1, is left.
  fe.answers = {Answer::Yes};
  EXPECT_TRUE(page.DeleteSelected(true));
  EXPECT_EQ(box.Texts(), std::vector<std::string>{t / "b"});
  ExpectMirrored();
  ExpectCounts(1, 0);
  box.SetSelected(0, true);
  fe.answers = {Answer::Yes};
  page.DeleteSelected(true);
  // The boxes pile up over the test, so the newest is at the back; the wording stays plural for a
  // count of one.
  EXPECT_EQ(fe.boxes.back().text, "Delete the 1 items from the list?");
}

// Few and many selected entries take different ways out; both must leave the unselected ones
// in order, in the list and in the list box alike.
TEST_F(PageTest, DeletingRandomSelectionsKeepsListAndListBoxEqual) {
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    names.push_back(t / ("f" + std::to_string(i)));
    WriteFile(names.back(), "x");
  }
  // The fixed seed, used with plain remainders instead of a distribution, gives the same
  // selections on every run and every standard library.
  std::mt19937 rng(11);
  for (int round = 0; round < 30; ++round) {
    page.OnEmpty();
    page.OnDropFiles(names);
    std::vector<std::string> expected;
    // Sets the share to select, one entry in every: 1 selects all 60, while 8 selects about seven
    // or eight, so both few and many come up.
    int every = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < box.Count(); ++i) {
      bool pick = rng() % every == 0;
      box.SetSelected(i, pick);
      if (!pick) expected.push_back(box.Text(i));
    }
    // Should a round select nothing, no question is asked and the call still returns true; the
    // unused answer is replaced in the next round.
    fe.answers = {Answer::Yes};
    EXPECT_TRUE(page.DeleteSelected(true));
    ASSERT_EQ(box.Texts(), expected) << "round " << round;
    ExpectMirrored();
    ExpectCounts(static_cast<uint32_t>(expected.size()), 0);
  }
}

TEST_F(PageTest, EmptyAsksNothingAndZeroesTheCounts) {
  WriteFile(t / "a", "a");
  page.OnDropFiles({t / "a"});
  page.OnEmpty();
  // The second call covers a list that is already empty.
  page.OnEmpty();
  EXPECT_TRUE(fe.boxes.empty());
  EXPECT_EQ(box.Count(), 0);
  EXPECT_EQ(page.collector.result.n, 0);
  ExpectCounts(0, 0);
}

TEST_F(PageTest, ExpandReplacesListAndListBoxAndIgnoresCommandsMeanwhile) {
  MakeDir(t / "D/S");
  WriteFile(t / "D/a.txt", "a");
  WriteFile(t / "D/S/b.txt", "b");
  WriteFile(t / "x", "x");
  page.OnDropFiles({t / "D"});
  // The "user" clicks around while the walk pumps events: nothing of it may reach the lists.
  bool tried = false;
  // Runs inside OnExpand, while the page is busy, so these calls re-enter the page in the middle
  // of its own command.
  fe.onPump = [&] {
    EXPECT_TRUE(page.Busy());
    page.OnDropFiles({t / "x"});
    page.OnEmpty();
    page.OnExpand();
    page.OnWipe();
    page.DeleteSelected(true);
    tried = true;
  };
  page.OnExpand();
  // The callback expects a busy page and refers to a local variable, so it is removed before
  // further commands run.
  fe.onPump = nullptr;
  // Without this the test would also pass if the walk had never pumped and no command had been
  // tried.
  EXPECT_TRUE(tried);
  EXPECT_FALSE(page.Busy());
  EXPECT_TRUE(fe.boxes.empty());
  // A folder follows everything found inside it: b.txt comes before S, and D is last.
  EXPECT_EQ(box.Texts(), (std::vector<std::string>{t / "D/S/b.txt", t / "D/S", t / "D/a.txt", t / "D"}));
  ExpectMirrored();
  ExpectCounts(2, 2);
  EXPECT_EQ(page.collector.source.n, 0);
  // Depth 0 with only files: the list is filtered, nothing walked.
  page.expand.expandDepth = 0;
  page.expand.expandDirs = 0;
  page.OnExpand();
  // The input is now the four entries the first expansion left; the two folders drop out and the
  // files keep their order.
  EXPECT_EQ(box.Texts(), (std::vector<std::string>{t / "D/S/b.txt", t / "D/a.txt"}));
  ExpectCounts(2, 0);
}

// The terminal program's expansion, which a run reads as it goes: every entry of the list it
// leaves is told once, in the list's order, as the walk appends it when the items do not
// overlap, else at the end; it pumps no events and shows no box; and a stop ends the walk with
// the beginning of the list told.
TEST_F(PageTest, AnUnaskedExpansionTellsTheListInItsOrder) {
  MakeDir(t / "D/S");
  MakeDir(t / "E");
  WriteFile(t / "D/a.txt", "a");
  WriteFile(t / "D/S/b.txt", "b");
  WriteFile(t / "E/c.txt", "c");
  WriteFile(t / "x", "x");
  const struct {
    std::vector<std::string> drop;
    // Whether the entries are told during the walk, not at its end; compared with toldAppended.
    bool asAppended;
  } cases[] = {
      {{t / "D", t / "E"}, true},
      {{t / "D", t / "D/S", t / "x"}, false},  // overlapping items: what they record may still change
      {{t / "x", t / "E/c.txt"}, false},       // files only: the list is its own expansion
      {{t / "E", t / "gone"}, true},
  };
  for (const auto& c : cases) {
    // Each case has its own page and list box, which leaves the fixture's page unused for the
    // stopped walk below.
    qm::CVectorListBox caseBox;
    CItemListPage casePage{caseBox};
    std::vector<std::string> told;
    casePage.collector.onAppended = [&](const CTextBuffer& e) { told.push_back(e.c_str()); };
    casePage.collector.pumps = false;
    casePage.OnDropFiles(c.drop);
    // Reset after the drop, so that only pumps made by the expansion are counted.
    fe.pumps = 0;
    casePage.ExpandUnasked();
    const std::string where = c.drop.front() + " and " + std::to_string(c.drop.size() - 1) + " more";
    EXPECT_EQ(told, Texts(casePage.collector.result)) << where;
    EXPECT_EQ(caseBox.Texts(), told) << where;
    EXPECT_EQ(casePage.collector.toldAppended, c.asAppended) << where;
    EXPECT_EQ(fe.pumps, 0) << where;
  }
  EXPECT_TRUE(fe.boxes.empty());

  std::atomic<bool> stop{false};
  std::vector<std::string> told;
  page.collector.stop = &stop;
  page.collector.onAppended = [&](const CTextBuffer& e) {
    told.push_back(e.c_str());
    // Raised at the first entry told, while the walk is still under way.
    stop = true;
  };
  page.OnDropFiles({t / "D", t / "E"});
  page.ExpandUnasked();
  const std::vector<std::string> whole = {t / "D/S/b.txt", t / "D/S", t / "D/a.txt", t / "D", t / "E/c.txt", t / "E"};
  ASSERT_FALSE(told.empty());
  // How soon the walk notices the stop is left open: one to five of the six entries may be told,
  // but they must be the first ones.
  EXPECT_LT(told.size(), whole.size());
  EXPECT_TRUE(std::equal(told.begin(), told.end(), whole.begin()));
}

// A drop of files only expands to itself unless something leaves a file out: a filter on the
// name or the extension, files not wanted, or a folder among the items.
TEST_F(PageTest, AListOfFilesExpandsToWhatTheFiltersKeep) {
  WriteFile(t / "a.txt", "a");
  WriteFile(t / "b.c", "b");
  WriteFile(t / "main.txt", "m");
  MakeDir(t / "E");
  WriteFile(t / "E/e.txt", "e");
  using V = std::vector<std::string>;
  struct Case {
    std::string name, ext;
    int files;
    bool withFolder;
    V expected;
  };
  const std::vector<Case> cases = {
      {"", "", 1, false, V{t / "a.txt", t / "b.c", t / "main.txt"}},
      {"", "^txt$", 1, false, V{t / "a.txt", t / "main.txt"}},
      {"^main", "", 1, false, V{t / "main.txt"}},
      {"", "", 0, false, V{}},
      {"", "", 1, true, V{t / "a.txt", t / "b.c", t / "E/e.txt", t / "E", t / "main.txt"}},
  };
  for (const Case& c : cases) {
    page.OnEmpty();
    V dropped = {t / "a.txt", t / "b.c"};
    // Put between b.c and main.txt to show that a folder is expanded in its place and not at the
    // end of the list.
    if (c.withFolder) dropped.push_back(t / "E");
    dropped.push_back(t / "main.txt");
    page.OnDropFiles(dropped);
    page.expand.nameFilter = c.name;
    page.expand.extFilter = c.ext;
    page.expand.expandFiles = c.files;
    page.OnExpand();
    EXPECT_EQ(box.Texts(), c.expected) << c.name << " " << c.ext << " " << c.files;
    ExpectMirrored();
    // With the folder, five entries are expected and one of them is E itself, which leaves four
    // files.
    const uint32_t files = static_cast<uint32_t>(c.expected.size()) - (c.withFolder ? 1 : 0);
    ExpectCounts(files, c.withFolder ? 1 : 0);
  }
}

// A filter that does not compile would keep everything: the expansion is refused instead.
TEST_F(PageTest, ExpandIsRefusedWhileAFilterDoesNotCompile) {
  MakeDir(t / "D");
  WriteFile(t / "D/a.txt", "a");
  page.OnDropFiles({t / "D"});
  struct Case {
    std::string name, ext;
    int extIgnoreCase;
    std::string error;
  };
  // The offset counts from the start of the pattern: "a(" ends at 2 with its group still open, "*"
  // has nothing before it to repeat at 0, and "(?i" ends at 3. In the last case a valid extension
  // filter does not hide the broken name filter.
  for (const Case& c : std::vector<Case>{
           {"a(", "", 1, "Regexp error in the name filter \"a(\"!\r\npattern error at offset 2: missing closing "
                         "parenthesis\r\nNothing was expanded."},
           {"", "*", 0, "Regexp error in the extension filter \"*\"!\r\npattern error at offset 0: quantifier "
                        "does not follow a repeatable item\r\nNothing was expanded."},
           {"(?i", "txt", 1, "Regexp error in the name filter \"(?i\"!\r\npattern error at offset 3: missing "
                            "closing parenthesis\r\nNothing was expanded."},
       }) {
    fe.boxes.clear();
    page.expand.nameFilter = c.name;
    page.expand.extFilter = c.ext;
    page.expand.extFilterIgnoreCase = c.extIgnoreCase;
    // Only returns the text: after this call and OnExpand together, exactly one box has been
    // shown.
    EXPECT_EQ(page.FilterError(), c.error);
    page.OnExpand();
    ASSERT_EQ(fe.boxes.size(), 1u) << c.error;
    EXPECT_EQ(fe.boxes[0].text, c.error);
    EXPECT_EQ(fe.boxes[0].caption, "QM message");
    EXPECT_EQ(box.Texts(), std::vector<std::string>{t / "D"});
    ExpectMirrored();
    ExpectCounts(0, 1);
  }
  page.expand.nameFilter = "";
  page.expand.extFilter = "^txt$";
  EXPECT_EQ(page.FilterError(), "");
  // The refusals left D in the list and the page usable, so the same list expands once the filters
  // compile.
  page.OnExpand();
  EXPECT_EQ(box.Texts(), (std::vector<std::string>{t / "D/a.txt", t / "D"}));
}

TEST_F(PageTest, ExpandCountsTheFoldersItCouldNotList) {
  MakeDir(t / "D/shut");
  WriteFile(t / "D/shut/x", "x");
  WriteFile(t / "D/a", "a");
  page.OnDropFiles({t / "D"});
  ::chmod((t / "D/shut").c_str(), 0);
  {
    // A process that may override file permissions, as root usually can, would list the folder
    // despite its mode 0; the ability is given up for the expansion only.
    qm::test::WithoutDacOverride asUser;
    page.OnExpand();
  }
  ::chmod((t / "D/shut").c_str(), 0700);
  ASSERT_EQ(fe.boxes.size(), 1u);
  EXPECT_EQ(fe.boxes[0].text, "1 folders could not be read and were left out.");
  ASSERT_EQ(page.collector.unlistedDirs.size(), 1u);
  EXPECT_EQ(page.collector.unlistedDirs[0].first, t / "D/shut");
  EXPECT_EQ(page.collector.unlistedDirs[0].second, "Permission denied");
  // The unreadable folder is left out itself, along with its contents, so D is the only folder
  // counted.
  EXPECT_EQ(box.Texts(), (std::vector<std::string>{t / "D/a", t / "D"}));
  ExpectCounts(1, 1);
}

TEST_F(PageTest, WholeWordAnchorsThePatternText) {
  struct Case {
    std::string in;
    bool on;
    std::string out;
  };
  // Switching on adds just the anchor that is missing, so "^cpp" becomes "^cpp$" without a second
  // "^". Switching off strips the anchors only when both are there: "^cpp" stays as it is.
  for (const Case& c : std::vector<Case>{{"cpp", true, "^cpp$"},
                                         {"^cpp$", false, "cpp"},
                                         {"^cpp", true, "^cpp$"},
                                         {"cpp$", true, "^cpp$"},
                                         {"", true, "^$"},
                                         {"^$", false, ""},
                                         {"^cpp", false, "^cpp"},
                                         {"cpp", false, "cpp"},
                                         {"$", true, "^$"},
                                         {"^", true, "^$"}}) {
    EXPECT_EQ(AnchorWholeWord(c.in, c.on), c.out) << c.in << " " << c.on;
  }
  page.expand.nameFilter = "main";
  page.expand.nameFilterWholeWord = 1;
  // The handler reads the flag as already changed and rewrites the filter's text to suit, so the
  // flag has to be set first.
  page.OnNameWholeWord();
  EXPECT_EQ(page.expand.nameFilter, "^main$");
  page.expand.extFilter = "^h$";
  page.expand.extFilterWholeWord = 0;
  page.OnExtWholeWord();
  EXPECT_EQ(page.expand.extFilter, "h");
}

}  // namespace
