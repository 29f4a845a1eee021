// The write path: every change reaches the entry it was meant for, through the folder that
// holds it, and leaves the file wholly old or wholly new with its metadata.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "engine/run.h"
#include "engine/run_fixture.h"
#include "items/file_collector.h"
#include "items/wipe.h"
#include "settings/main_config_page.h"
#include "settings/parameter_file.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

using qm::test::Exists;
using qm::test::MakeDir;
using qm::test::ReadFile;
using qm::test::ScriptedRun;
using qm::test::TempDir;
using qm::test::WriteFile;

// Matches a whole report line, so the two leading spaces of texts such as "  file replaced."
// count.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Sorted because a directory is read in no fixed order. Comparing the result with a full list also
// shows that a run left no extra file behind in the folder.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Expands the folder root as "Expand!" does and gives the run the list with its records.
void ExpandInto(ScriptedRun& r, const std::string& root, bool follow = false) {
  // Paths and origins must come from the same expansion: the origin looked up for a path says how
  // much of that path is trusted, and the tests that swap folders depend on it.
  CFileCollector collector;
  collector.followLinks = follow;
  collector.CollectDropped({root}, true, nullptr);
  collector.Expand(CExpandSettings{});
  for (auto* p = collector.result.first; p; p = p->next) r.items.paths.push_back(p->element.str());
  r.items.origins = collector.origins;
}

// Accepting everything at the start lets a run finish without an answer for each occurrence. A
// test that needs the occurrence shown sets the pattern and replacement itself.
void Replace(ScriptedRun& r, const std::string& pattern, const std::string& replacement) {
  r.options.pattern = pattern;
  r.options.replacement = replacement;
  r.settings.acceptAllAtStart = true;
}

// A tree with a folder that the expansion lists and that is then swapped for a link out of it.
struct SwappedTree {
  // Must stay the first member: tree and out are built from it in declaration order.
  TempDir t;
  std::string tree = t / "tree", out = t / "out";
  SwappedTree() {
    MakeDir(tree);
    MakeDir(tree + "/sub");
    MakeDir(out);
    WriteFile(tree + "/sub/f.txt", "foo in\n");
    WriteFile(out + "/f.txt", "foo out\n");
  }
  // The real folder stays in the tree as was-sub, so a test can check its file as well as the one
  // outside. A failed ASSERT leaves only this function; the caller goes on.
  void Swap() {
    ASSERT_EQ(::rename((tree + "/sub").c_str(), (tree + "/was-sub").c_str()), 0);
    ASSERT_EQ(::symlink(out.c_str(), (tree + "/sub").c_str()), 0);
  }
};

// Round 0 rewrites content, round 1 renames and round 2 wipes. Each round builds a new tree,
// because Swap can be done only once on the same one.
TEST(WritePath, AFolderSwappedForALinkAfterTheExpansionIsRefusedByRewriteRenameAndWipe) {
  for (int what = 0; what < 3; ++what) {
    SwappedTree s;
    ScriptedRun r;
    ExpandInto(r, s.tree);
    // The entry must be listed before the swap, or the run would have nothing to refuse and the
    // checks on the files would pass for the wrong reason.
    ASSERT_NE(std::find(r.items.paths.begin(), r.items.paths.end(), s.tree + "/sub/f.txt"), r.items.paths.end());
    s.Swap();
    if (what == 2) {
      qm::CItemOrigin origin = r.items.origins.Find(s.tree + "/sub/f.txt");
      ASSERT_TRUE(origin.found);
      EXPECT_FALSE(qm::WipeEntry(s.tree + "/sub/f.txt", nullptr, origin.trusted));
    } else {
      // For the rename the pattern is "f", so going through the link would turn out/f.txt into
      // out/bar.txt, which the check of the names in out would show.
      Replace(r, what == 0 ? "foo" : "f", "bar");
      r.options.inContent = what == 0;
      r.options.inFileNames = what == 1;
      ASSERT_TRUE(r.Run());
      // The refusal may be reported by either line; the kind of the first failure, checked below,
      // is what tells it from an ordinary error.
      EXPECT_TRUE(Contains(r.views.report, qm::kRefusedLinkLine) || Contains(r.views.report, "  renamimg error")) << what;
      EXPECT_GE(r.run.FailureCount(), 1) << what;
      ASSERT_FALSE(r.run.Failures().empty());
      EXPECT_EQ(r.run.Failures()[0].kind, qm::FailureKind::Refused) << what;
    }
    // Nothing may have changed on either side: the folder outside has the same names and text, and
    // the listed file, now under was-sub, still has its own.
    EXPECT_EQ(Names(s.out), std::vector<std::string>{"f.txt"}) << what;
    EXPECT_EQ(ReadFile(s.out + "/f.txt"), "foo out\n") << what;
    EXPECT_EQ(ReadFile(s.tree + "/was-sub/f.txt"), "foo in\n") << what;
  }
}

// A search opens each file in one call where it can; it must hold the same line as the rewrite:
// links within what the user named are followed, a link below it is never read through.
TEST(WritePath, ASearchReadsThroughTheLinksTheUserNamedAndNeverBelowThem) {
  auto search = [](ScriptedRun& r) {
    r.options.pattern = "foo";
    r.options.searchOnly = 1;
    r.settings.acceptAllAtStart = true;
    return r.Run();
  };
  {
    SwappedTree s;
    ScriptedRun r;
    ExpandInto(r, s.tree);
    s.Swap();
    ASSERT_TRUE(search(r));
    EXPECT_TRUE(Contains(r.views.report, qm::kRefusedLinkLine));
    ASSERT_FALSE(r.run.Failures().empty());
    EXPECT_EQ(r.run.Failures()[0].kind, qm::FailureKind::Refused);
    // Both f.txt files contain "foo" once, so reading through the link would give 1 here.
    EXPECT_EQ(r.run.TotalFound(), 0) << "read through the link";
  }
  {
    // The named root lies below a link, and a file is named through one: both are read.
    TempDir t;
    MakeDir(t / "real");
    MakeDir(t / "real/tree");
    WriteFile(t / "real/tree/f.txt", "foo\n");
    ASSERT_EQ(::symlink((t / "real").c_str(), (t / "alias").c_str()), 0);
    ScriptedRun r;
    ExpandInto(r, t / "alias/tree");
    // The expansion lists a folder after what it holds, and keeps the spelling through alias
    // instead of resolving it to real.
    ASSERT_EQ(r.items.paths, std::vector<std::string>({t / "alias/tree/f.txt", t / "alias/tree"}));
    // The file is now in the list twice under one path, so a total of 1 shows that the second
    // entry added nothing.
    r.items.paths.push_back(t / "alias/tree/f.txt");
    ASSERT_TRUE(search(r));
    EXPECT_TRUE(r.run.Failures().empty());
    EXPECT_EQ(r.run.TotalFound(), 1) << "the same file twice counts once";
  }
}

TEST(WritePath, LinksTheExpansionFindsAreEntriesUnlessLinksAreFollowed) {
  for (bool follow : {false, true}) {
    TempDir t;
    MakeDir(t / "tree");
    MakeDir(t / "out");
    WriteFile(t / "out/secret.txt", "foo\n");
    WriteFile(t / "tree/own.txt", "foo\n");
    // A relative target is resolved from the folder that holds the link, so "../out" from tree
    // means the out folder beside it.
    ASSERT_EQ(::symlink("../out/secret.txt", (t / "tree/secret.lnk").c_str()), 0);
    ASSERT_EQ(::symlink("../out", (t / "tree/out.lnk").c_str()), 0);
    ScriptedRun r;
    ExpandInto(r, t / "tree", follow);
    Replace(r, "foo", "bar");
    ASSERT_TRUE(r.Run());
    EXPECT_EQ(ReadFile(t / "tree/own.txt"), "bar\n");
    // Through the link and through the folder link: one file, rewritten once at most.
    EXPECT_EQ(ReadFile(t / "out/secret.txt"), follow ? "bar\n" : "foo\n") << follow;
    EXPECT_EQ(Names(t / "out"), std::vector<std::string>{"secret.txt"}) << follow;
    // A rewrite through the link must replace the target; putting the new file at the link's own
    // path would turn secret.lnk into a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(t / "tree/secret.lnk"));
    EXPECT_EQ(r.run.FailureCount(), 0);
  }
}

TEST(WritePath, ALinkToAFolderGivenWithATrailingSlashIsTheLink) {
  TempDir t;
  MakeDir(t / "out");
  WriteFile(t / "out/f.txt", "keep");
  ASSERT_EQ(::symlink((t / "out").c_str(), (t / "L").c_str()), 0);
  // The wipe's walk does not enter a link the user named: the list is the link alone.
  CFileCollector collector;
  collector.enterNamedLinks = qm::EntersNamedLinksFor(qm::Purpose::Wipe);
  collector.CollectDropped({t / "L/"}, true, nullptr);
  collector.Expand(CExpandSettings{});
  // One entry means the walk stopped at the link. Had it gone in, f.txt would be listed as well,
  // as in the second half of this test.
  ASSERT_EQ(collector.result.n, 1);
  EXPECT_TRUE(qm::WipeEntry(collector.result.first->element.str()));
  EXPECT_FALSE(Exists(t / "L"));
  EXPECT_EQ(ReadFile(t / "out/f.txt"), "keep");
  // A search's walk enters it; a wipe of what it listed still reaches nothing through the link.
  ASSERT_EQ(::symlink((t / "out").c_str(), (t / "L").c_str()), 0);
  CFileCollector searched;
  searched.CollectDropped({t / "L/"}, true, nullptr);
  searched.Expand(CExpandSettings{});
  ASSERT_EQ(searched.result.n, 2);
  for (auto* p = searched.result.first; p; p = p->next) {
    const std::string entry = p->element.str();
    // The wipe is given wipeTrusted, not the trusted length that the first test passes. The return
    // values are not looked at; the checks after the loop judge by what is left on disk.
    qm::WipeEntry(entry, nullptr, searched.origins.Find(entry).wipeTrusted);
  }
  EXPECT_FALSE(Exists(t / "L"));
  EXPECT_EQ(ReadFile(t / "out/f.txt"), "keep");
}

// The replacement contains the pattern, so a second pass would show: "cat" becomes "cats", then
// "catss". The three paths name one file directly, through ".." and through a link, which leaves
// two entries to be reported as already processed.
TEST(WritePath, AFileReachedTwiceIsReplacedOnce) {
  TempDir t;
  MakeDir(t / "dir");
  WriteFile(t / "dir/a.txt", "cat\n");
  ASSERT_EQ(::symlink("dir/a.txt", (t / "a.lnk").c_str()), 0);
  ScriptedRun r;
  r.items.paths = {t / "dir/a.txt", t / "dir/../dir/a.txt", t / "a.lnk"};
  Replace(r, "cat", "cats");
  ASSERT_TRUE(r.Run());
  EXPECT_EQ(ReadFile(t / "dir/a.txt"), "cats\n");
  EXPECT_EQ(std::count(r.views.report.begin(), r.views.report.end(), std::string(qm::kAlreadyProcessedLine)), 2);
  EXPECT_EQ(r.run.FailureCount(), 0);
}

TEST(WritePath, EachOfManyFilesReachedTwiceIsReplacedOnce) {
  // Enough files that the table of those searched grows several times, each named a second
  // time after all the others (through "dir/../dir") and a third time through a link.
  constexpr int kFiles = 300;
  TempDir t;
  MakeDir(t / "dir");
  ScriptedRun r;
  for (int i = 0; i < kFiles; ++i) WriteFile(t / ("dir/" + std::to_string(i)), "cat\n");
  ASSERT_EQ(::symlink("dir", (t / "alias").c_str()), 0);
  // The route is the outer loop, so all 300 files are listed once before any is repeated. That
  // makes 900 entries: 300 are replaced and the other 600 are reported as already processed.
  for (const char* via : {"dir/", "dir/../dir/", "alias/"})
    for (int i = 0; i < kFiles; ++i) r.items.paths.push_back(t / (via + std::to_string(i)));
  Replace(r, "cat", "cats");
  ASSERT_TRUE(r.Run());
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(ReadFile(t / ("dir/" + std::to_string(i))), "cats\n") << i;
  EXPECT_EQ(std::count(r.views.report.begin(), r.views.report.end(), std::string(qm::kAlreadyProcessedLine)),
            2 * kFiles);
  EXPECT_EQ(r.run.FailureCount(), 0);
}

TEST(WritePath, AFileChangedAfterItWasReadIsKeptWithTheChange) {
  TempDir t;
  WriteFile(t / "log", "foo\n");
  ScriptedRun r;
  r.items.paths = {t / "log"};
  r.options.pattern = "foo";
  r.options.replacement = "bar";
  // Another program appends while the occurrence is shown.
  auto counted = r.views.onContext;
  // The fixture's own handler is called first, so whatever it does for each context still happens.
  // acceptAllAtStart is not set in this test, because the append has to fall between the reading
  // of the file and its replacement.
  r.views.onContext = [&, counted] {
    counted();
    int fd = ::open((t / "log").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "line\n", 5), 5);
    ::close(fd);
  };
  ASSERT_TRUE(r.Run());
  // The appended line survives and "foo" is still there: a replacement made from the text read
  // earlier would have lost "line".
  EXPECT_EQ(ReadFile(t / "log"), "foo\nline\n");
  EXPECT_TRUE(Contains(r.views.report, "  file write error"));
  ASSERT_EQ(r.run.FailureCount(), 1);
  EXPECT_NE(r.run.Failures()[0].cause.find("changed"), std::string::npos);
  // The new version that was given up must not remain beside the file.
  EXPECT_EQ(Names(t.path()), std::vector<std::string>{"log"});
}

TEST(WritePath, ARewriteKeepsModeOwnerExtendedAttributesAndAcl) {
  TempDir t;
  std::string f = t / "f.txt";
  WriteFile(f, "foo\n");
  ASSERT_EQ(::chmod(f.c_str(), 02750), 0);
  bool root = ::geteuid() == 0;
  // Only root may give a file to another user; without root the owner check below compares the
  // user's own id.
  if (root) {
    ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
  }
  // Not every file system has user attributes, and setfacl may not be installed. Each result
  // decides whether its part is checked at the end or only noted as unsupported.
  bool xattrs = ::setxattr(f.c_str(), "user.origin", "kept", 4, 0) == 0;
  bool acl = std::system(("setfacl -m u:65534:rw '" + f + "' 2>/dev/null").c_str()) == 0;
  // Taken after all the preparations, since they alter the mode themselves: chown can clear the
  // set-group-ID bit, and an ACL entry changes the group bits shown. The rewrite is compared with
  // this state, not with 02750.
  struct stat before;
  ASSERT_EQ(::stat(f.c_str(), &before), 0);
  ScriptedRun r;
  r.items.paths = {f};
  Replace(r, "foo", "bar");
  ASSERT_TRUE(r.Run());
  EXPECT_EQ(ReadFile(f), "bar\n");
  struct stat after;
  ASSERT_EQ(::stat(f.c_str(), &after), 0);
  // A new inode shows that the file was replaced, not written in place, so its mode, owner,
  // attributes and ACL had to be carried over.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  if (xattrs) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(f.c_str(), "user.origin", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  } else {
    std::printf("extended attributes: not supported here, not checked\n");
  }
  if (acl) {
    EXPECT_EQ(std::system(("getfacl -n '" + f + "' 2>/dev/null | grep -q '^user:65534:rw-'").c_str()), 0);
  } else {
    std::printf("ACLs: not supported here, not checked\n");
  }
  EXPECT_FALSE(Contains(r.views.report, qm::kOwnerChangedLine));
}

TEST(WritePath, AnotherUsersWritableFileIsRewrittenAndTheOwnerChangeReported) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  TempDir t;
  // The other user needs write permission on the folder as well as on the file, because a
  // replacement creates and renames entries there.
  ASSERT_EQ(::chmod(t.path().c_str(), 0777), 0);
  std::string f = t / "shared.txt";
  WriteFile(f, "foo\n");
  ASSERT_EQ(::chmod(f.c_str(), 0666), 0);
  // The rights are dropped in a child, since the test process could not get root back afterwards.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: after setuid the process would no longer have the right to change it.
    // Status 99 tells a failure here from a missing report line, which gives 1.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(99);
    ScriptedRun r;
    r.items.paths = {f};
    Replace(r, "foo", "bar");
    r.Run();
    // _exit ends the child without running destructors, so its copy of the TempDir does not remove
    // the folder the parent still uses.
    _exit(Contains(r.views.report, "  file replaced.") && Contains(r.views.report, qm::kOwnerChangedLine) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(f), "bar\n");
}

TEST(WritePath, AHardLinkedFileIsSplitAndSaysSo) {
  TempDir t;
  WriteFile(t / "a", "foo");
  // Both names share one inode. The rewrite puts a new file under "a", so "b" keeps the old inode
  // and the old text.
  ASSERT_EQ(::link((t / "a").c_str(), (t / "b").c_str()), 0);
  ScriptedRun r;
  r.items.paths = {t / "a"};
  Replace(r, "foo", "bar");
  ASSERT_TRUE(r.Run());
  EXPECT_EQ(ReadFile(t / "a"), "bar");
  EXPECT_EQ(ReadFile(t / "b"), "foo");
  auto at = std::find(r.views.report.begin(), r.views.report.end(), "  file replaced.");
  ASSERT_NE(at, r.views.report.end());
  // The note must come directly after the replaced line, so there has to be a next element before
  // it is read.
  ASSERT_NE(at + 1, r.views.report.end());
  EXPECT_EQ(*(at + 1), qm::kHardLinkSplitLine);
}

TEST(WritePath, TheWipeLeavesAFileWithOtherNamesAlone) {
  TempDir t;
  MakeDir(t / "tree");
  MakeDir(t / "out");
  WriteFile(t / "out/kept", "data");
  ASSERT_EQ(::link((t / "out/kept").c_str(), (t / "tree/other-name").c_str()), 0);
  // The entry shares its data with out/kept, outside the tree, so any change to the data through
  // this name would show there too.
  EXPECT_FALSE(qm::WipeEntry(t / "tree/other-name"));
  EXPECT_EQ(ReadFile(t / "out/kept"), "data");
  EXPECT_EQ(ReadFile(t / "tree/other-name"), "data");
}

TEST(WritePath, RenamesKeepReadOnlyModesAndWorkForLongNames) {
  TempDir t;
  // With its last letter the name has 251 bytes, and Linux file systems commonly allow 255, so a
  // temporary name made by adding a longer suffix would not fit.
  std::string longName(250, 'n');
  WriteFile(t / "ro.txt", "x");
  ASSERT_EQ(::chmod((t / "ro.txt").c_str(), 0444), 0);
  MakeDir(t / "rodir");
  WriteFile(t / (longName + "x"), "y");
  ScriptedRun r;
  r.items.paths = {t / "ro.txt", t / (longName + "x")};
  r.options.inContent = 0;
  r.options.inFileNames = 1;
  // "ro" turns ro.txt into z.txt, and "x$" turns the final x of the long name into z. The folder
  // rodir also matches but is not in the list.
  Replace(r, "ro|x$", "z");
  ASSERT_TRUE(r.Run());
  struct stat st;
  ASSERT_EQ(::stat((t / "z.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(ReadFile(t / (longName + "z")), "y");
  EXPECT_EQ(r.run.FailureCount(), 0);
}

TEST(WritePath, AFailedParameterSaveKeepsTheOldFileAndAFifoIsRefusedAtOnce) {
  TempDir t;
  CMainConfigPage1 page;
  std::string par = t / "x.par";
  WriteFile(par, "old settings");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Writing beyond 4 bytes fails with an error, because the signal that would end the process is
    // ignored. The limit is set in a child so that it does not affect the tests that follow.
    struct rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Inverted on purpose: the child exits with 0 when the save failed, as it should here.
    _exit(SaveParameterFile(par, {&page}) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(par), "old settings");
  EXPECT_EQ(Names(t.path()), std::vector<std::string>{"x.par"});

  ASSERT_EQ(::mkfifo((t / "fifo.par").c_str(), 0600), 0);
  EXPECT_FALSE(SaveParameterFile(t / "fifo.par", {&page}));  // returns: never blocks on the FIFO
  // Saving through a link rewrites its target; the link stays.
  ASSERT_EQ(::symlink("x.par", (t / "link.par").c_str()), 0);
  ASSERT_TRUE(SaveParameterFile(t / "link.par", {&page}));
  EXPECT_TRUE(std::filesystem::is_symlink(t / "link.par"));
  // Read through the target's own path, so this shows that the save through the link reached
  // x.par.
  EXPECT_NE(ReadFile(par), "old settings");
}

}  // namespace
