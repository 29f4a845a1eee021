#include "items/wipe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>

#include "items/as_nobody.h"
#include "items/item_list_page.h"
#include "items/vector_list_box.h"
#include "platform/posix.h"
#include "support/frontend_script.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

using qm::Answer;
using qm::test::Exists;
using qm::test::MakeDir;
using qm::test::ReadFile;
using qm::test::ScriptedFrontEnd;
using qm::test::TempDir;
using qm::test::WriteFile;

// Entries of a directory, recursively, as paths relative to it.
std::vector<std::string> Tree(const std::string& dir) {
  // The error code makes a directory that cannot be opened give an empty list instead of an
  // exception, so an empty result does not prove that the directory exists. The sort is needed
  // because directory iteration has no defined order.
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
    out.push_back(std::filesystem::relative(e.path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// shape: '#' stands for one upper-case letter, everything else for itself.
bool HasShape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Equal lengths, checked above, keep both indexes in range. With shape "/d/##.#", "/d/QX.B"
    // passes, while "/d/Qx.B" fails on the lower-case x.
    if (shape[i] == '#' ? !(text[i] >= 'A' && text[i] <= 'Z') : text[i] != shape[i]) return false;
  }
  return true;
}

// The immutable flag stops root too, which mode bits do not. The result is false when chattr is
// absent or the flag cannot be changed, and callers use that to skip or stop the test. A flag that
// was set must be cleared again, or the temporary directory cannot be deleted.
bool SetImmutable(const std::string& path, bool on) {
  std::string cmd = std::string("chattr ") + (on ? "+i" : "-i") + " '" + path + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

TEST(WipeRandom, RandomInRangeStaysInRangeAndReachesBothEnds) {
  qm::os::SeedRandom(1);
  bool sawA = false, sawB = false;
  for (int i = 0; i < 2000; ++i) {
    // Both bounds are inclusive. With only two possible values, 2000 draws would show at once if
    // the upper one were left out.
    int v = qm::RandomInRange('A', 'B');
    ASSERT_TRUE(v == 'A' || v == 'B');
    sawA |= v == 'A';
    sawB |= v == 'B';
    int w = qm::RandomInRange(0, 255);
    ASSERT_GE(w, 0);
    ASSERT_LE(w, 255);
  }
  EXPECT_TRUE(sawA && sawB);
  // Equal bounds are a valid range holding one value.
  EXPECT_EQ(qm::RandomInRange(7, 7), 7);
}

TEST(WipeRandom, RandomizeCharsBounds) {
  std::string s = "abcdef";
  // Giving the same letter as low and high makes the result predictable. Positions are inclusive
  // and clamped to the text: 2 to 100 on six characters changes indexes 2 to 5, and -5 to 0
  // changes index 0 alone. A start after the end, as in 4 to 3, changes nothing and returns false.
  EXPECT_TRUE(qm::RandomizeChars(s, 'X', 'X', 2, 100));
  EXPECT_EQ(s, "abXXXX");
  EXPECT_TRUE(qm::RandomizeChars(s, 'Y', 'Y', -5, 0));
  EXPECT_EQ(s, "YbXXXX");
  EXPECT_FALSE(qm::RandomizeChars(s, 'Z', 'Z', 4, 3));
  EXPECT_EQ(s, "YbXXXX");
  std::string empty;
  EXPECT_FALSE(qm::RandomizeChars(empty, 'A', 'Z', 0, 5));
  CTextBuffer absent;
  EXPECT_FALSE(qm::RandomizeChars(absent, 'A', 'Z', 0, 5));
  CTextBuffer text("hello");
  EXPECT_TRUE(qm::RandomizeChars(text, 'A', 'Z', 0, 4));
  EXPECT_TRUE(HasShape(text.str(), "#####"));
}

TEST(WipeRandom, SetBaseNameAndSetExtension) {
  struct Case {
    std::string path, name;
    bool drop;
    std::string expected;
  };
  // The extension is kept unless drop is set, and a name without one gains none. A trailing slash
  // does not count as an empty last name: "/d/sub/" has "sub" replaced.
  for (const Case& c : std::vector<Case>{{"/d/readme.txt", "XY", false, "/d/XY.txt"},
                                         {"/d/readme.txt", "XY", true, "/d/XY"},
                                         {"/d/Makefile", "XY", false, "/d/XY"},
                                         {"/x.c", "y", false, "/y.c"},
                                         {"rel", "y", false, "y"},
                                         {"/d/sub/", "Q", false, "/d/Q"}}) {
    EXPECT_EQ(qm::SetBaseName(c.path, c.name, c.drop), c.expected) << c.path;
  }
  EXPECT_EQ(qm::SetExtension("/d/readme.txt", "ABC"), "/d/readme.ABC");
  EXPECT_EQ(qm::SetExtension("/d/readme.txt", ""), "/d/readme");
  EXPECT_EQ(qm::SetExtension("/d/Makefile", "mk"), "/d/Makefile.mk");
  EXPECT_EQ(qm::SetExtension("/d/Makefile", ""), "/d/Makefile");
  // A leading dot counts as the start of an extension here, so "profile" is what gets replaced.
  EXPECT_EQ(qm::SetExtension("/d/.profile", "QQ"), "/d/.QQ");
}

TEST(WipeRandom, RandomNamesKeepTheShape) {
  struct Case {
    std::string path, shape;
  };
  // Only the last dot survives. In "a.b.c" the part before it is "a.b", three characters, so its
  // inner dot becomes a letter as well.
  for (const Case& c : std::vector<Case>{{"/d/readme.txt", "/d/######.###"},
                                         {"/d/Makefile", "/d/########"},
                                         {"/d/.profile", "/d/.#######"},
                                         {"/d/a.b.c", "/d/###.#"},
                                         {"/top", "/###"}}) {
    EXPECT_TRUE(HasShape(qm::RandomNameFor(c.path), c.shape)) << qm::RandomNameFor(c.path);
  }
}

TEST(WipeRandom, WaitPumpingPumpsAtLeastOnce) {
  ScriptedFrontEnd fe;
  qm::WaitPumping(0);
  EXPECT_EQ(fe.pumps, 1);
  qm::WaitPumping(2);
  // The first call pumped once, so the second must add at least two. No upper limit is checked.
  EXPECT_GE(fe.pumps, 3);
}

TEST(WipeFile, OverwritesInPlaceInWholeBlocksThenRenamesAndRemoves) {
  TempDir t;
  struct Case {
    size_t size;
    std::vector<size_t> writes;
  };
  // The sizes sit around the 65536-byte block: one byte more needs a second write of 1, and 200000
  // is three blocks plus 3392. An empty file gets no write but is still renamed and removed.
  for (const Case& c : std::vector<Case>{{0, {}}, {1, {1}}, {65536, {65536}}, {65537, {65536, 1}}, {200000, {65536, 65536, 65536, 3392}}}) {
    std::string path = t / "readme.txt";
    WriteFile(path, std::string(c.size, '\0'));
    // A descriptor kept open shows what the overwrite left in the inode after its name is gone.
    int keep = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(keep, 0);
    qm::CWipeTrace trace;
    EXPECT_TRUE(qm::WipeFile(path, 1, &trace)) << c.size;
    EXPECT_EQ(trace.writes, c.writes);
    EXPECT_FALSE(Exists(path));
    ASSERT_EQ(trace.renames.size(), 1u);
    EXPECT_TRUE(HasShape(trace.renames[0], t.path() + "/######.###"));
    EXPECT_FALSE(Exists(trace.renames[0]));
    std::string left(c.size, 'x');
    // A full-length read shows that the file was not truncated before it was removed.
    EXPECT_EQ(::pread(keep, left.data(), c.size, 0), static_cast<ssize_t>(c.size));
    ::close(keep);
    // Random bytes can all be zero by chance, for one byte once in 256 times, so the content is
    // compared only from 64 bytes up.
    if (c.size >= 64) {
      EXPECT_NE(left, std::string(c.size, '\0'));
    }
    EXPECT_TRUE(Tree(t.path()).empty());
  }
}

TEST(WipeFile, ARandomNameNeverReplacesAnEntry) {
  TempDir t;
  // Every name of the shape exists: each random rename is refused, the file is still removed
  // under its own name, and none of the others is touched.
  WriteFile(t / "a", "secret");
  // The name "a" is one character long, so its shape allows just these 26 names.
  for (char c = 'A'; c <= 'Z'; ++c) WriteFile(t / std::string(1, c), std::string(1, c));
  qm::CWipeTrace trace;
  EXPECT_TRUE(qm::WipeFile(t / "a", 1, &trace));
  EXPECT_TRUE(trace.renames.empty());
  EXPECT_FALSE(Exists(t / "a"));
  for (char c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(ReadFile(t / std::string(1, c)), std::string(1, c));
}

TEST(WipeFile, ReadOnlyFileIsMadeWritableAndWiped) {
  TempDir t;
  WriteFile(t / "ro.txt", "data");
  ::chmod((t / "ro.txt").c_str(), 0444);
  if (::geteuid() != 0) {
    EXPECT_TRUE(qm::WipeFile(t / "ro.txt", 1));
    EXPECT_FALSE(Exists(t / "ro.txt"));
    return;
  }
  // Root writes anyway; nobody, owning the file, must first give itself the right to.
  ::chmod(t.path().c_str(), 0777);
  // The directory's mode 0777 lets nobody rename and remove entries, which leaves the file's own
  // mode 0444 as the only obstacle.
  ASSERT_EQ(::chown((t / "ro.txt").c_str(), qm::test::kNobody, qm::test::kNobody), 0);
  EXPECT_EQ(qm::test::AsNobody([&] { return qm::WipeFile(t / "ro.txt", 1) ? 0 : 1; }), 0);
  EXPECT_FALSE(Exists(t / "ro.txt"));
  // A file nobody may not write nor make writable stays as it is.
  WriteFile(t / "root.txt", "root's");
  ::chmod((t / "root.txt").c_str(), 0644);
  // The directory would still permit the removal, so the refusal must come from the file's own
  // permissions.
  EXPECT_EQ(qm::test::AsNobody([&] { return qm::WipeFile(t / "root.txt", 1) ? 0 : 1; }), 1);
  EXPECT_EQ(ReadFile(t / "root.txt"), "root's");
}

TEST(WipeFile, RefusedAndHeldFilesAreLeftUntouched) {
  TempDir t;
  MakeDir(t / "held");
  WriteFile(t / "immutable.txt", "keep me");
  WriteFile(t / "held/f.txt", "keep me too");
  if (!SetImmutable(t / "immutable.txt", true)) GTEST_SKIP() << "no chattr here";
  // The file itself cannot be written.
  EXPECT_FALSE(qm::WipeFile(t / "immutable.txt", 1));
  SetImmutable(t / "immutable.txt", false);
  EXPECT_EQ(ReadFile(t / "immutable.txt"), "keep me");
  // The file is writable but its trial rename fails: nothing is written before that is known.
  ASSERT_TRUE(SetImmutable(t / "held", true));
  // An immutable directory blocks renames inside it but not writes to its files, so only the trial
  // rename can stop this wipe.
  EXPECT_FALSE(qm::WipeFile(t / "held/f.txt", 1));
  SetImmutable(t / "held", false);
  EXPECT_EQ(ReadFile(t / "held/f.txt"), "keep me too");
}

TEST(WipeFile, AFailedWriteEndsThePassAndTheFileStays) {
  TempDir t;
  std::string path = t / "big.bin";
  WriteFile(path, std::string(70000, 'k'));
  // The size limit applies to the whole process, so a child takes it and the test process keeps
  // writing normally.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writes past 1000 bytes fail (EFBIG) in this process.
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // _exit skips destructors, so the child does not delete the temporary directory that the
    // parent still checks. Exit code 0 stands for the expected refusal.
    _exit(qm::WipeFile(path, 1) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a failed overwrite was counted as a wipe";
  EXPECT_TRUE(Exists(path));
  // Only the size is compared, because the first 1000 bytes may already be overwritten.
  EXPECT_EQ(std::filesystem::file_size(path), 70000u);
}

TEST(WipeEntry, LinksAreRemovedAsLinksAndTheirTargetsStay) {
  TempDir t, outside;
  WriteFile(outside / "target.txt", "outside");
  MakeDir(outside / "tdir");
  WriteFile(outside / "tdir/inner", "inner");
  std::filesystem::create_symlink(outside / "target.txt", t / "file.lnk");
  std::filesystem::create_directory_symlink(outside / "tdir", t / "dir.lnk");
  std::filesystem::create_symlink(t / "nowhere", t / "dangling");
  // WipeFile refuses a link, since writing through it would reach the target. WipeEntry removes
  // the link itself, even when its target does not exist.
  EXPECT_FALSE(qm::WipeFile(t / "file.lnk", 1));
  for (const char* n : {"file.lnk", "dir.lnk", "dangling"}) EXPECT_TRUE(qm::WipeEntry(t / n)) << n;
  EXPECT_TRUE(Tree(t.path()).empty());
  EXPECT_EQ(ReadFile(outside / "target.txt"), "outside");
  EXPECT_EQ(ReadFile(outside / "tdir/inner"), "inner");
}

TEST(WipeEmptyDir, OnlyAnEmptyDirectoryGoes) {
  TempDir t;
  MakeDir(t / "full");
  // A hidden file is enough to make the directory count as full.
  WriteFile(t / "full/.hidden", "h");
  MakeDir(t / "empty.dir");
  EXPECT_FALSE(qm::WipeEmptyDir(t / "full", 1));
  EXPECT_TRUE(Exists(t / "full/.hidden"));
  qm::CWipeTrace trace;
  EXPECT_TRUE(qm::WipeEmptyDir(t / "empty.dir", 1, &trace));
  ASSERT_EQ(trace.renames.size(), 1u);
  EXPECT_TRUE(HasShape(trace.renames[0], t.path() + "/#####.###"));
  EXPECT_EQ(Tree(t.path()), (std::vector<std::string>{"full", "full/.hidden"}));
  EXPECT_FALSE(qm::WipeEmptyDir(t / "missing", 1));
}

class WipePageTest : public ::testing::Test {
 protected:
  TempDir t;
  ScriptedFrontEnd fe;
  qm::CVectorListBox box;
  // The page holds on to the list box passed here, so box must be declared before page.
  CItemListPage page{box};
  void SetUp() override { page.wipeMarkMs = 0; }
};

TEST_F(WipePageTest, NothingToWipe) {
  page.OnWipe();
  ASSERT_EQ(fe.boxes.size(), 1u);
  EXPECT_EQ(fe.boxes[0].text, "Nothing to wipe!");
  EXPECT_EQ(fe.boxes[0].caption, "");
  EXPECT_EQ(fe.boxes[0].buttons, qm::Buttons::Ok);
}

TEST_F(WipePageTest, AnyAnswerButYesTwiceTouchesNothing) {
  WriteFile(t / "a", "a");
  page.OnDropFiles({t / "a"});
  // Each sequence ends at its first answer other than Yes, so the number of boxes equals the
  // number of answers. The file stays listed, which lets one drop serve all four rounds.
  for (auto answers : std::vector<std::deque<Answer>>{{Answer::No}, {Answer::Cancel}, {Answer::Yes, Answer::No},
                                                      {Answer::Yes, Answer::Cancel}}) {
    fe.boxes.clear();
    fe.answers = answers;
    page.OnWipe();
    EXPECT_EQ(ReadFile(t / "a"), "a");
    EXPECT_EQ(box.Count(), 1);
    EXPECT_EQ(fe.boxes.size(), answers.size());
    EXPECT_EQ(fe.boxes[0].text, "Sure ?");
    EXPECT_EQ(fe.boxes[0].buttons, qm::Buttons::YesNoCancelDefaultNo);
    if (answers.size() == 2) {
      EXPECT_EQ(fe.boxes[1].text, "REALLY sure ???");
      EXPECT_EQ(fe.boxes[1].buttons, qm::Buttons::YesNoCancelDefaultNo);
    }
  }
}

TEST_F(WipePageTest, DirectoryBeforeItsFilesIsLeftListed) {
  MakeDir(t / "D");
  WriteFile(t / "D/x", "x");
  WriteFile(t / "D/y", "y");
  // Entries are wiped in list order. D still holds x and y when its turn comes and is refused;
  // both files then go, giving 2 of 3, and D is not tried again.
  page.OnDropFiles({t / "D", t / "D/x", t / "D/y"});
  // An entry selected beforehand was not wiped and must not be counted as such.
  box.SetSelected(0, true);
  fe.answers = {Answer::Yes, Answer::Yes};
  page.OnWipe();
  EXPECT_EQ(fe.boxes.back().text, "2 of 3 wiped.");
  EXPECT_EQ(fe.boxes.back().caption, "");
  EXPECT_EQ(box.Texts(), std::vector<std::string>{t / "D"});
  EXPECT_EQ(page.collector.result.n, 1);
  EXPECT_TRUE(Tree(t / "D").empty());
  EXPECT_EQ(page.dirCount, 1u);
}

TEST_F(WipePageTest, AnExpandedTreeGoesCompletelyAndNothingOutsideIt) {
  MakeDir(t / "D/S/T");
  MakeDir(t / "keep");
  WriteFile(t / "keep/k.txt", "keep");
  WriteFile(t / "sibling.txt", "sibling");
  WriteFile(t / "D/a.txt", std::string(70000, 'a'));
  WriteFile(t / "D/S/b", "b");
  WriteFile(t / "D/S/T/.c", "");
  ::chmod((t / "D/S/b").c_str(), 0444);
  std::filesystem::create_symlink(t / "keep/k.txt", t / "D/link");
  std::filesystem::create_directory_symlink(t / "keep", t / "D/S/dlink");
  page.OnDropFiles({t / "D"});
  page.OnExpand();
  // D, a.txt, S, b, T, .c and the two links make eight: links are listed but not followed. For all
  // eight to go in one pass, each directory must come after its contents.
  ASSERT_EQ(box.Count(), 8);
  fe.answers = {Answer::Yes, Answer::Yes};
  bool pumpedBusy = false;
  fe.onPump = [&] {
    // The flag accumulates over all pumps, so one pump during the wipe is enough to set it.
    pumpedBusy |= page.Busy();
    page.OnEmpty();  // ignored while the wipe runs
  };
  page.OnWipe();
  EXPECT_TRUE(pumpedBusy);
  EXPECT_EQ(fe.boxes.back().text, "8 of 8 wiped.");
  EXPECT_EQ(box.Count(), 0);
  EXPECT_EQ(page.collector.result.n, 0);
  EXPECT_FALSE(Exists(t / "D"));
  EXPECT_EQ(Tree(t.path()), (std::vector<std::string>{"keep", "keep/k.txt", "sibling.txt"}));
  EXPECT_EQ(ReadFile(t / "keep/k.txt"), "keep");
  EXPECT_EQ(ReadFile(t / "sibling.txt"), "sibling");
}

// A dropped link to a folder is expanded like its target, but the wipe never goes through it:
// the entries listed below it stay, and only the link itself goes.
TEST_F(WipePageTest, ADroppedFolderLinkIsExpandedButOnlyTheLinkIsWiped) {
  MakeDir(t / "keep/sub");
  WriteFile(t / "keep/k.txt", "keep");
  WriteFile(t / "keep/sub/s.txt", "sub");
  std::filesystem::create_directory_symlink(t / "keep", t / "L");
  page.OnDropFiles({t / "L"});
  page.OnExpand();
  EXPECT_EQ(box.Texts(), (std::vector<std::string>{t / "L/k.txt", t / "L/sub/s.txt", t / "L/sub", t / "L"}));
  fe.answers = {Answer::Yes, Answer::Yes};
  page.OnWipe();
  EXPECT_EQ(fe.boxes.back().text, "1 of 4 wiped.");
  EXPECT_FALSE(std::filesystem::is_symlink(t / "L"));
  EXPECT_EQ(Tree(t.path()), (std::vector<std::string>{"keep", "keep/k.txt", "keep/sub", "keep/sub/s.txt"}));
  EXPECT_EQ(ReadFile(t / "keep/k.txt"), "keep");
}

}  // namespace
