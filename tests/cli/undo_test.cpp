// The undo journal end to end: qmend changes a tree, qmend --undo takes it back, and the tree is
// compared with what it was entry by entry (type, mode, bytes, link target).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli/qmend_process.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qm::test::Exists;
using qm::test::MakeDir;
using qm::test::Outcome;
using qm::test::ReadFile;
using qm::test::RunQmend;
using qm::test::RunQmendOnTerminal;
using qm::test::TempDir;
using qm::test::WriteFile;

using Listing = std::map<std::string, std::string>;

// Every entry below root: "f MODE BYTES", "d MODE" or "l TARGET" (the link itself). The bytes
// themselves stand for the content's hash: the fixtures are small.
Listing List(const std::string& root) {
  Listing listing;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    const std::string rel = path.substr(root.size() + 1);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) listing[rel] = "l " + fs::read_symlink(path).string();
    else if (S_ISDIR(st.st_mode)) listing[rel] = std::string("d ") + mode;
    else listing[rel] = std::string("f ") + mode + " " + ReadFile(path);
  }
  return listing;
}

std::string Text(const Listing& l) {
  std::string text;
  for (const auto& [path, what] : l) text += path + "  " + what + "\n";
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

// Each test has a journal of its own.
class Undo : public ::testing::Test {
 protected:
  TempDir state;
  TempDir dir;
  std::string saved;
  void SetUp() override {
    if (const char* s = std::getenv("XDG_STATE_HOME")) saved = s;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  }
  void TearDown() override { ::setenv("XDG_STATE_HOME", saved.c_str(), 1); }
  std::string Store() const { return state / "quillmend"; }
  std::vector<std::string> Runs() const {
    std::vector<std::string> ids;
    if (!Exists(Store())) return ids;
    for (const auto& e : fs::directory_iterator(Store())) ids.push_back(e.path().filename().string());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::string Manifest(const std::string& id) const { return ReadFile(Store() + "/" + id + "/manifest"); }

  // A tree with contents and names to change at several depths, a link, modes that must come
  // back, and files without a match.
  void MakeTree() {
    MakeDir(dir / "t");
    MakeDir(dir / "t/dir_foo");
    MakeDir(dir / "t/dir_foo/sub_foo");
    MakeDir(dir / "t/later");
    WriteFile(dir / "t/a_foo.txt", "foo 1\nfoo 2\nfoo 3\n");
    WriteFile(dir / "t/dir_foo/b.txt", "foo b\n");
    WriteFile(dir / "t/dir_foo/sub_foo/c_foo.txt", "x foo y foo\n");
    WriteFile(dir / "t/plain.txt", "nothing\n");
    WriteFile(dir / "t/later/z_foo.txt", "foo z\n");
    ::chmod((dir / "t/dir_foo/b.txt").c_str(), 0640);
    ::chmod((dir / "t/dir_foo/sub_foo").c_str(), 0750);
    fs::create_symlink("../plain.txt", dir / "t/dir_foo/link_foo");
  }
};

TEST_F(Undo, TakesBackContentsAndNestedRenamesWithSkipsAndACancelAndIsRedone) {
  MakeTree();
  const Listing before = List(dir / "t");
  // Both questions, then accept, skip, accept, skip ... and cancel a few occurrences before the
  // end: the run changes part of the tree, leaves part as it was, and stops in the middle.
  auto run = RunQmendOnTerminal({"-r", "BAR", "--content", "--names", "--dirs", "foo", dir / "t"},
                                "yy" "ynyyynyy" "q");
  const Listing after = List(dir / "t");
  ASSERT_NE(after, before) << run.screen;
  ASSERT_NE(Text(after).find("foo"), std::string::npos) << "the cancel came too late:\n" << Text(after);
  ASSERT_NE(Text(after).find("BAR"), std::string::npos) << Text(after);
  EXPECT_NE(run.screen.find("qmend --undo"), std::string::npos) << run.screen;

  Outcome undo = RunQmend({"--yes", "--undo"});
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(Text(List(dir / "t")), Text(before)) << undo.out;
  EXPECT_NE(undo.out.find("0 left alone"), std::string::npos) << undo.out;

  // The undo was a run of its own: --redo takes it back, the run's result is there again, and
  // --undo takes the run back once more.
  Outcome redo = RunQmend({"--yes", "--redo"});
  EXPECT_EQ(redo.status, 0) << redo.out << redo.err;
  EXPECT_EQ(Text(List(dir / "t")), Text(after)) << redo.out;
  Outcome again = RunQmend({"--yes", "--undo"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(Text(List(dir / "t")), Text(before)) << again.out;

  Outcome history = RunQmend({"--history"});
  EXPECT_EQ(history.status, 0);
  EXPECT_EQ(Count(history.out, "\"foo\" -> \"BAR\""), 4u) << history.out;
  EXPECT_EQ(Count(history.out, "undone by"), 3u) << history.out;
  EXPECT_EQ(Count(history.out, "undo of"), 3u) << history.out;
  // The run's own record says it was cancelled, with no failure.
  const std::string manifest = Manifest(Runs().at(0));
  const size_t at = manifest.find("\nend ") + 1;
  const std::string end = manifest.substr(at, manifest.find('\n', at) - at);
  EXPECT_EQ(end.substr(end.size() - 4), " 0 1") << manifest;
  EXPECT_FALSE(Exists(dir / "t/quillmendtmp.vek"));
}

// A change the user decided on is on the disk in the journal before it is made: under strace,
// every rename of an interactive run into the tree (new content over a file, a new name) comes
// after a flush of the manifest that follows the previous rename. Each new content is flushed on
// its own, never with others by a flush of the whole file system.
TEST_F(Undo, AnInteractiveRunFlushesEachRecordBeforeItsChange) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  MakeDir(dir / "t");
  WriteFile(dir / "t/one_foo", "foo 1\n");
  WriteFile(dir / "t/two", "foo 2\nfoo 3\n");
  const std::string trace = dir / "trace";
  // LeakSanitizer cannot work under ptrace: a sanitized build leaves it out for this run.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
  auto run = qm::test::RunOnTerminal({"env", asanOptions, "strace", "-f", "-y", "-qq", "-o", trace, "-e",
                                      "trace=fsync,fdatasync,syncfs,rename,renameat,renameat2", QMEND_PATH, "-r", "BAR",
                                      "--content", "--names", "foo", dir / "t"},
                                     "yy" "yyyy");
  ASSERT_EQ(run.status, 0) << run.screen;
  ASSERT_EQ(ReadFile(dir / "t/two"), "BAR 2\nBAR 3\n") << run.screen;
  ASSERT_TRUE(Exists(dir / "t/one_BAR")) << run.screen;
  std::ifstream in(trace);
  int renames = 0;
  bool flushedSinceLast = false;
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.find("syncfs("), std::string::npos) << line;
    if (line.find("manifest>") != std::string::npos && line.find("sync(") != std::string::npos) flushedSinceLast = true;
    if (line.find("rename") != std::string::npos && line.find((dir / "t").c_str()) != std::string::npos &&
        line.find(" = 0") != std::string::npos) {
      ++renames;
      EXPECT_TRUE(flushedSinceLast) << "rename without its record on the disk: " << line;
      flushedSinceLast = false;
    }
  }
  EXPECT_EQ(renames, 3);  // two new contents and one new name
}

// A record whose flush failed may not survive a crash, though a later flush of the manifest
// succeeds (the error is told once): the run must still not end as a success. Each first flush
// of the manifest on a thread fails here.
TEST_F(Undo, AnInteractiveRunWhoseRecordWasNotFlushedSaysSo) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  MakeDir(dir / "t");
  WriteFile(dir / "t/two", "foo 2\nfoo 3\n");
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
  auto run = qm::test::RunOnTerminal({"env", asanOptions, "strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                      "trace=fdatasync", "-e", "inject=fdatasync:error=EIO:when=1", QMEND_PATH, "-r",
                                      "BAR", "foo", dir / "t"},
                                     "yy" "yy");
  EXPECT_EQ(ReadFile(dir / "t/two"), "BAR 2\nBAR 3\n") << run.screen;
  EXPECT_EQ(run.status, 2) << run.screen;
  EXPECT_NE(run.screen.find("the undo journal could not be flushed to the disk"), std::string::npos) << run.screen;
}

// The new content's hash is taken as its bytes are written: the new file (unnamed until it is
// placed, "#INODE (deleted)" to the kernel) is never read back, however large.
TEST_F(Undo, TheNewContentIsHashedAsItIsWrittenNotReadBack) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  MakeDir(dir / "w");
  std::string big;
  for (int k = 0; k < 20000; ++k) big += "line " + std::to_string(k) + " foo\n";
  WriteFile(dir / "w/f", big);
  const std::string trace = dir / "trace";
  int status = -1;
  qm::test::Shell("ASAN_OPTIONS=detect_leaks=0 strace -f -y -qq -o " + qm::test::Quoted(trace) +
                      " -e trace=read,pread64,readv,preadv,preadv2 " + qm::test::Quoted(QMEND_PATH) +
                      " --yes --no-fsync -r bar foo " + qm::test::Quoted(dir / "w") + " >/dev/null 2>&1",
                  &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(ReadFile(dir / "w/f").find("line 19999 bar\n"), std::string::npos);
  const std::string traced = ReadFile(trace);
  EXPECT_EQ(traced.find("(deleted)>"), std::string::npos) << "the new file was read back";
  // The record has the hash of the bytes that were written.
  const std::string manifest = Manifest(Runs().at(0));
  EXPECT_NE(manifest.find(" " + qm::test::Shell("sha256sum < " + qm::test::Quoted(dir / "w/f") + " | cut -c1-64")
                                     .substr(0, 64) + "\n"),
            std::string::npos)
      << manifest;
}

// What the user changed after the run is never overwritten: each kind of change is found,
// reported, and left as the user made it, while the rest of the run is taken back.
TEST_F(Undo, LeavesAloneWhatChangedSinceAndSaysSo) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> edit;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"appended", [](const std::string& p) { std::ofstream(p, std::ios::app) << "mine\n"; }, "changed since the run"},
      {"same size, same time",
       [](const std::string& p) {
         struct stat st;
         ::stat(p.c_str(), &st);
         int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, "Z", 1, 0), 1);
         struct timespec times[2] = {st.st_atim, st.st_mtim};
         ::futimens(fd, times);
         ::close(fd);
       },
       "changed since the run (same size and time, other bytes)"},
      {"replaced by an editor", [](const std::string& p) {
         WriteFile(p + ".new", "edited\n");
         fs::rename(p + ".new", p);
       }, "changed since the run"},
      {"removed", [](const std::string& p) { fs::remove(p); }, "gone since the run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "w");
    MakeDir(dir / "w");
    WriteFile(dir / "w/kept", "foo kept\n");
    WriteFile(dir / "w/mine", "foo mine\n");
    ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "-r", "bar", "foo", dir / "w"}).status, 0);
    c.edit(dir / "w/mine");
    const bool there = Exists(dir / "w/mine");
    const std::string edited = there ? ReadFile(dir / "w/mine") : "";
    Outcome undo = RunQmend({"--yes", "--undo"});
    EXPECT_EQ(undo.status, 2) << undo.out;
    EXPECT_EQ(ReadFile(dir / "w/kept"), "foo kept\n");
    EXPECT_EQ(Exists(dir / "w/mine"), there);
    if (there) {
      EXPECT_EQ(ReadFile(dir / "w/mine"), edited);
    }
    EXPECT_NE(undo.out.find("left alone: " + (dir / "w/mine") + ": " + c.said), std::string::npos) << undo.out;
    EXPECT_NE(undo.out.find("1 file restored, 0 renames taken back, 1 left alone."), std::string::npos) << undo.out;
    EXPECT_NE(undo.err.find("left alone"), std::string::npos) << undo.err;
  }
}

TEST_F(Undo, NeverRenamesOntoAnEntryThatTookTheOldName) {
  MakeDir(dir / "w");
  WriteFile(dir / "w/a_foo", "one\n");
  ASSERT_EQ(RunQmend({"--yes", "--names", "-r", "bar", "foo", dir / "w"}).status, 0);
  ASSERT_TRUE(Exists(dir / "w/a_bar"));
  WriteFile(dir / "w/a_foo", "the user's new file\n");
  Outcome undo = RunQmend({"--yes", "--undo"});
  EXPECT_EQ(undo.status, 2);
  EXPECT_EQ(ReadFile(dir / "w/a_foo"), "the user's new file\n");
  EXPECT_EQ(ReadFile(dir / "w/a_bar"), "one\n");
  EXPECT_NE(undo.out.find("the old name a_foo is taken"), std::string::npos) << undo.out;
  // Once the way is clear, the same run can be taken back after all.
  fs::remove(dir / "w/a_foo");
  Outcome retry = RunQmend({"--yes", "--undo"});
  EXPECT_EQ(retry.status, 0) << retry.out << retry.err;
  EXPECT_EQ(ReadFile(dir / "w/a_foo"), "one\n");
}

// Names with any bytes survive the manifest: spaces, newlines, "%", "\", control and invalid
// UTF-8 bytes, and a name that is just "-".
TEST_F(Undo, NamesWithAnyBytesComeBack) {
  MakeDir(dir / "w");
  const std::vector<std::string> names = {"sp ace foo", "new\nline foo", "per%cent foo", "back\\slash foo",
                                          "\x01\x7f\xff foo", "-"};
  for (const auto& n : names) WriteFile(dir / ("w/" + n), "foo in " + n + "\n");
  const Listing before = List(dir / "w");
  ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "--names", "--content", "-r", "b r", "foo|-", dir / "w"}).status, 0);
  ASSERT_NE(List(dir / "w"), before);
  Outcome undo = RunQmend({"--yes", "--undo", "--no-fsync"});
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(Text(List(dir / "w")), Text(before));
  EXPECT_NE(undo.out.find("\\x0A"), std::string::npos) << "a newline is shown escaped:\n" << undo.out;
}

TEST_F(Undo, ChoosesRunsByIdAndRefusesWhatCannotBeUndone) {
  Outcome none = RunQmend({"--yes", "--undo"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("qmend: no run to undo in "), std::string::npos) << none.err;
  EXPECT_EQ(RunQmend({"--history"}).status, 1);

  MakeDir(dir / "w");
  WriteFile(dir / "w/f", "foo\n");
  ASSERT_EQ(RunQmend({"--yes", "-r", "one", "foo", dir / "w"}).status, 0);
  WriteFile(dir / "w/g", "bar\n");
  ASSERT_EQ(RunQmend({"--yes", "-r", "two", "bar", dir / "w/g"}).status, 0);
  // A search and a run that finds nothing leave no journal.
  ASSERT_EQ(RunQmend({"zzz", dir / "w"}).status, 1);
  ASSERT_EQ(RunQmend({"--yes", "-r", "x", "zzz", dir / "w"}).status, 1);
  std::vector<std::string> runs = Runs();
  ASSERT_EQ(runs.size(), 2u);

  // The older run by its id; the newer stays as it was.
  Outcome first = RunQmend({"--yes", "--undo", runs[0]});
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(ReadFile(dir / "w/f"), "foo\n");
  EXPECT_EQ(ReadFile(dir / "w/g"), "two\n");
  Outcome twice = RunQmend({"--yes", "--undo", runs[0]});
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("was already undone by run"), std::string::npos) << twice.err;
  Outcome unknown = RunQmend({"--yes", "--undo", "20000101-000000-00"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("no run 20000101-000000-00"), std::string::npos) << unknown.err;
  Outcome mixed = RunQmend({"--yes", "--undo", "-r", "x", "foo", dir / "w"});
  EXPECT_EQ(mixed.status, 2);
  EXPECT_NE(mixed.err.find("take no pattern"), std::string::npos) << mixed.err;
}

TEST_F(Undo, KeepsNoJournalWhenToldOrForAFilter) {
  MakeDir(dir / "w");
  WriteFile(dir / "w/f", "foo\n");
  Outcome o = RunQmend({"--yes", "--no-undo", "-r", "bar", "foo", dir / "w"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ReadFile(dir / "w/f"), "bar\n");
  EXPECT_EQ(o.err.find("--undo"), std::string::npos) << o.err;
  Outcome filter = RunQmend({"-r", "bar", "foo"}, "foo on standard input\n");
  EXPECT_EQ(filter.out, "bar on standard input\n");
  EXPECT_TRUE(Runs().empty());
}

// A journal that cannot be kept stops every change, with the cause and the way out; nothing of
// the user's is touched.
TEST_F(Undo, AChangeTheJournalCannotRecordIsNotMade) {
  MakeDir(dir / "w");
  WriteFile(dir / "w/f_foo", "foo\n");
  WriteFile(dir / "not-a-folder", "");
  ::setenv("XDG_STATE_HOME", (dir / "not-a-folder").c_str(), 1);
  Outcome o = RunQmend({"--format", "report", "--yes", "--names", "--content", "-r", "bar", "foo", dir / "w"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(ReadFile(dir / "w/f_foo"), "foo\n");
  EXPECT_NE(o.err.find("undo journal: "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("Not a directory"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("(--no-undo runs without the undo journal)"), std::string::npos) << o.err;
  EXPECT_EQ(Count(o.out, "file write error"), 1u) << o.out;
  EXPECT_EQ(Count(o.out, "renamimg error"), 1u) << o.out;
  EXPECT_FALSE(Exists(dir / "w/quillmendtmp.vek"));
}

TEST_F(Undo, KeepsTheLastRunsAndTheSizeItIsAllowed) {
  MakeDir(dir / "w");
  for (int i = 0; i < 5; ++i) {
    WriteFile(dir / "w/f", "foo " + std::string(1000, 'x') + "\n");
    ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "--journal-runs", "3", "-r", "bar", "foo", dir / "w"}).status, 0);
  }
  std::vector<std::string> runs = Runs();
  EXPECT_EQ(runs.size(), 3u);
  // Each run keeps 1005 bytes: a limit of 2500 leaves the newest two, 1 the newest alone.
  WriteFile(dir / "w/f", "foo " + std::string(1000, 'x') + "\n");
  ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "--journal-size", "2500", "-r", "bar", "foo", dir / "w"}).status, 0);
  EXPECT_EQ(Runs().size(), 2u);
  WriteFile(dir / "w/f", "foo " + std::string(1000, 'x') + "\n");
  ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "--journal-size", "1", "-r", "bar", "foo", dir / "w"}).status, 0);
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_GT(Runs()[0], runs.back());
  EXPECT_EQ(RunQmend({"--yes", "--undo"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "w/f"), "foo " + std::string(1000, 'x') + "\n");
}

// The journal on another file system (a tmpfs) keeps copies, with the old file's metadata.
TEST_F(Undo, CopiesWhenTheJournalIsOnAnotherFileSystem) {
  struct stat shm, tmp;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "no /dev/shm on another file system than " << dir.path();
  std::string shmState = "/dev/shm/qmundo.XXXXXX";
  ASSERT_TRUE(::mkdtemp(shmState.data()));
  ::setenv("XDG_STATE_HOME", shmState.c_str(), 1);
  MakeDir(dir / "w");
  WriteFile(dir / "w/f", "foo big " + std::string(300000, 'y') + "\n");
  ::chmod((dir / "w/f").c_str(), 0604);
  const Listing before = List(dir / "w");
  ASSERT_EQ(RunQmend({"--yes", "-r", "bar", "foo", dir / "w"}).status, 0);
  const std::string store = shmState + "/quillmend";
  std::string id = fs::directory_iterator(store)->path().filename().string();
  EXPECT_NE(ReadFile(store + "/" + id + "/manifest").find(" copy k1 "), std::string::npos);
  Outcome undo = RunQmend({"--yes", "--undo"});
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(Text(List(dir / "w")), Text(before));
  fs::remove_all(shmState);
}

// A file with other names is never kept as a link: writing through another name would change
// what the journal holds. It is cloned where the file system can, else copied.
TEST_F(Undo, AFileWithOtherNamesIsClonedOrCopiedNeverLinked) {
  MakeDir(dir / "w");
  WriteFile(dir / "w/f", "foo\n");
  fs::create_hard_link(dir / "w/f", dir / "other");
  ASSERT_EQ(RunQmend({"--yes", "-r", "bar", "foo", dir / "w"}).status, 0);
  const std::string manifest = Manifest(Runs().at(0));
  EXPECT_EQ(manifest.find(" link "), std::string::npos) << manifest;
  std::ofstream(dir / "other", std::ios::app) << "written through the other name\n";
  EXPECT_EQ(RunQmend({"--yes", "--undo"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "w/f"), "foo\n");
}

TEST_F(Undo, ClonesWhereTheFileSystemHasReflinks) {
  {
    WriteFile(dir / "probe", "x");
    int from = ::open((dir / "probe").c_str(), O_RDONLY);
    int to = ::open((dir / "probe2").c_str(), O_WRONLY | O_CREAT, 0600);
    bool clones = ::ioctl(to, FICLONE, from) == 0;
    ::close(from);
    ::close(to);
    if (!clones) GTEST_SKIP() << "the file system of " << dir.path() << " has no reflinks (FICLONE): not tested here";
  }
  MakeDir(dir / "w");
  WriteFile(dir / "w/f", "foo\n");
  fs::create_hard_link(dir / "w/f", dir / "other");  // so that it is not linked
  ASSERT_EQ(RunQmend({"--yes", "-r", "bar", "foo", dir / "w"}).status, 0);
  EXPECT_NE(Manifest(Runs().at(0)).find(" clone k1 "), std::string::npos);
  EXPECT_EQ(RunQmend({"--yes", "--undo"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "w/f"), "foo\n");
}

TEST_F(Undo, KeepsTheOldInodeByLinkOnTheSameFileSystem) {
  MakeDir(dir / "w");
  WriteFile(dir / "w/f", "foo\n");
  struct stat old;
  ASSERT_EQ(::stat((dir / "w/f").c_str(), &old), 0);
  ASSERT_EQ(RunQmend({"--yes", "-r", "bar", "foo", dir / "w"}).status, 0);
  // The one record's kept file, whatever its name: " link NAME " in the manifest.
  const std::string manifest = Manifest(Runs().at(0));
  const size_t at = manifest.find(" link ");
  ASSERT_NE(at, std::string::npos) << manifest;
  const std::string name = manifest.substr(at + 6, manifest.find(' ', at + 6) - (at + 6));
  struct stat kept;
  ASSERT_EQ(::stat((Store() + "/" + Runs().at(0) + "/" + name).c_str(), &kept), 0) << name;
  EXPECT_EQ(kept.st_ino, old.st_ino);
  // Private to the user: the store and its runs.
  struct stat store;
  ASSERT_EQ(::stat(Store().c_str(), &store), 0);
  EXPECT_EQ(store.st_mode & 0777, 0700u);
}

// Three runs over the same files, each changing contents and names (nested ones too), are taken
// back with three --undo, newest first, and brought back with three --redo, the tree compared
// with what each run left every time; a new run after two undos leaves nothing to redo.
TEST_F(Undo, ThreeRunsAreTakenBackInTurnAndBroughtBackInTurn) {
  MakeTree();
  const std::vector<std::vector<std::string>> runs = {
      {"--content", "--names", "--dirs", "-r", "BAR", "foo"},
      {"--content", "-r", "<$1>", "(\\d|[xyz])"},  // contents only: files the first run renamed
      {"--content", "--names", "--dirs", "-r", "Q$1", "BAR(_?)"},
  };
  std::vector<Listing> stages = {List(dir / "t")};
  for (const auto& args : runs) {
    std::vector<std::string> line = {"--yes", "--no-fsync"};
    line.insert(line.end(), args.begin(), args.end());
    line.push_back(dir / "t");
    ASSERT_EQ(RunQmend(line).status, 0) << args.back();
    stages.push_back(List(dir / "t"));
    ASSERT_NE(stages.back(), stages[stages.size() - 2]) << args.back();
  }
  for (int k = 3; k > 0; --k) {
    Outcome undo = RunQmend({"--yes", "--no-fsync", "--undo"});
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_EQ(Text(List(dir / "t")), Text(stages[k - 1])) << "after undo " << 4 - k << "\n" << undo.out;
  }
  Outcome nothing = RunQmend({"--yes", "--undo"});
  EXPECT_EQ(nothing.status, 2);
  EXPECT_NE(nothing.err.find("qmend: no run to undo in "), std::string::npos) << nothing.err;
  Outcome history = RunQmend({"--history"});
  EXPECT_EQ(Count(history.out, "; taken back\n"), 3u) << history.out;
  for (int k = 1; k <= 3; ++k) {
    Outcome redo = RunQmend({"--yes", "--no-fsync", "--redo"});
    EXPECT_EQ(redo.status, 0) << redo.out << redo.err;
    EXPECT_NE(redo.out.find("This redo is run "), std::string::npos) << redo.out;
    EXPECT_EQ(Text(List(dir / "t")), Text(stages[k])) << "after redo " << k << "\n" << redo.out;
  }
  EXPECT_EQ(RunQmend({"--yes", "--redo"}).status, 2);
  EXPECT_EQ(Count(RunQmend({"--history"}).out, "; redone\n"), 3u);
  // A run named by its id, brought back since, is taken back from where it stands; --redo ID
  // brings it back again.
  const std::string first = Runs().at(0);
  ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "--undo", Runs().at(2)}).status, 0);
  EXPECT_EQ(Text(List(dir / "t")), Text(stages[2]));
  Outcome again = RunQmend({"--yes", "--no-fsync", "--redo", Runs().at(2)});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(Text(List(dir / "t")), Text(stages[3]));
  Outcome notTakenBack = RunQmend({"--yes", "--redo", first});
  EXPECT_EQ(notTakenBack.status, 2);
  EXPECT_NE(notTakenBack.err.find("is not taken back: nothing to redo"), std::string::npos) << notTakenBack.err;

  // Two back, then a new run: it starts a new history, with nothing to redo.
  ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "--undo"}).status, 0);
  ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "--undo"}).status, 0);
  ASSERT_EQ(Text(List(dir / "t")), Text(stages[1]));
  ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "-r", "new", "nothing", dir / "t/plain.txt"}).status, 0);
  Outcome noRedo = RunQmend({"--yes", "--redo"});
  EXPECT_EQ(noRedo.status, 2);
  EXPECT_NE(noRedo.err.find("qmend: nothing to redo in "), std::string::npos) << noRedo.err;
  // The walk back goes on past it: the new run, then the first one.
  ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "--undo"}).status, 0);
  EXPECT_EQ(Text(List(dir / "t")), Text(stages[1]));
  ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "--undo"}).status, 0);
  EXPECT_EQ(Text(List(dir / "t")), Text(stages[0]));
}

// An undo that left entries alone is finished by the next --undo (not taken back), once the
// way is clear; its redo then brings back the whole run.
TEST_F(Undo, APartlyDoneUndoIsFinishedByTheNextUndo) {
  MakeDir(dir / "w");
  for (const char* f : {"a", "b", "c"}) WriteFile(dir / ("w/" + std::string(f)), std::string("foo ") + f + "\n");
  const Listing before = List(dir / "w");
  ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "-r", "bar", "foo", dir / "w"}).status, 0);
  const Listing after = List(dir / "w");
  WriteFile(dir / "w/b", "the user's\n");
  Outcome first = RunQmend({"--yes", "--no-fsync", "--undo"});
  EXPECT_EQ(first.status, 2);
  EXPECT_NE(first.out.find("2 files restored, 0 renames taken back, 1 left alone."), std::string::npos) << first.out;
  EXPECT_NE(RunQmend({"--history"}).out.find("; partly taken back\n"), std::string::npos);
  WriteFile(dir / "w/b", "bar b\n");  // as the run left it
  Outcome rest = RunQmend({"--yes", "--no-fsync", "--undo"});
  EXPECT_EQ(rest.status, 0) << rest.out << rest.err;
  EXPECT_NE(rest.out.find("(finishes the undo "), std::string::npos) << rest.out;
  EXPECT_NE(rest.out.find("1 file restored, 0 renames taken back, 0 left alone."), std::string::npos) << rest.out;
  EXPECT_EQ(Text(List(dir / "w")), Text(before));
  EXPECT_EQ(Runs().size(), 2u) << "the finish is part of the first undo";
  Outcome redo = RunQmend({"--yes", "--no-fsync", "--redo"});
  EXPECT_EQ(redo.status, 0) << redo.out << redo.err;
  EXPECT_EQ(Text(List(dir / "w")), Text(after));
}

// An undo killed in the middle (at its second rename) is finished by the next --undo.
TEST_F(Undo, AKilledUndoIsFinishedByTheNextUndo) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  MakeDir(dir / "w");
  for (const char* f : {"a", "b", "c", "d_foo"}) WriteFile(dir / ("w/" + std::string(f)), std::string("foo ") + f + "\n");
  const Listing before = List(dir / "w");
  ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "--content", "--names", "-r", "bar", "foo", dir / "w"}).status, 0);
  const Listing after = List(dir / "w");
  int status = -1;
  qm::test::Shell("ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace=rename,renameat,renameat2 "
                  "-e inject=rename,renameat,renameat2:signal=SIGKILL:when=3 " +
                      qm::test::Quoted(QMEND_PATH) + " --yes --no-fsync --undo </dev/null >/dev/null 2>&1",
                  &status);
  const Listing killed = List(dir / "w");
  ASSERT_NE(killed, before) << "the undo was not killed in the middle";
  ASSERT_NE(killed, after) << "the undo was killed before it changed anything";
  Outcome rest = RunQmend({"--yes", "--no-fsync", "--undo"});
  EXPECT_EQ(rest.status, 0) << rest.out << rest.err;
  EXPECT_NE(rest.out.find("(finishes the undo "), std::string::npos) << rest.out;
  EXPECT_EQ(Text(List(dir / "w")), Text(before)) << rest.out;
  for (const auto& e : fs::directory_iterator(dir / "w"))
    EXPECT_EQ(e.path().filename().string().find("quillmendtmp"), std::string::npos) << e.path();
  Outcome redo = RunQmend({"--yes", "--no-fsync", "--redo"});
  EXPECT_EQ(redo.status, 0) << redo.out << redo.err;
  EXPECT_EQ(Text(List(dir / "w")), Text(after)) << redo.out;
}

// A run killed between the link of its finished copy and the rename (without the flush, the copy
// is named beside its file) leaves the copy; the next run that changes that folder removes it,
// since its bytes are the new content of a record never settled. A copy of the same name with
// other bytes is the user's and stays.
TEST_F(Undo, TheNextRunInTheFolderRemovesTheCopyAKillLeft) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  for (bool usersOwn : {false, true}) {
    SCOPED_TRACE(usersOwn ? "a file of the user's under that name" : "the killed run's copy");
    fs::remove_all(dir / "w");
    MakeDir(dir / "w");
    WriteFile(dir / "w/f", "foo f\n");
    WriteFile(dir / "w/g", "foo g\n");
    int status = -1;
    qm::test::Shell("ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace=rename,renameat,renameat2 "
                    "-e inject=rename,renameat,renameat2:signal=SIGKILL:when=1 " +
                        qm::test::Quoted(QMEND_PATH) + " --yes --no-fsync -r bar foo " +
                        qm::test::Quoted(dir / "w/f") + " </dev/null >/dev/null 2>&1",
                    &status);
    ASSERT_EQ(ReadFile(dir / "w/f"), "foo f\n");
    ASSERT_TRUE(Exists(dir / "w/quillmendtmp.vek")) << "the kill came elsewhere";
    ASSERT_EQ(ReadFile(dir / "w/quillmendtmp.vek"), "bar f\n");
    if (usersOwn) WriteFile(dir / "w/quillmendtmp.vek", "mine\n");
    ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "-r", "bar", "foo", dir / "w/g"}).status, 0);
    EXPECT_EQ(ReadFile(dir / "w/g"), "bar g\n");
    EXPECT_EQ(ReadFile(dir / "w/f"), "foo f\n");
    EXPECT_EQ(Exists(dir / "w/quillmendtmp.vek"), usersOwn);
  }
}

// A record of the manifest that cannot be read is named, and the undo's exit status says that
// not all of the run was taken back.
TEST_F(Undo, ADamagedManifestIsNamedAndGivesExitStatus2) {
  MakeDir(dir / "w");
  for (const char* f : {"a", "b", "c"}) WriteFile(dir / ("w/" + std::string(f)), std::string("foo ") + f + "\n");
  ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "-r", "bar", "foo", dir / "w"}).status, 0);
  const std::string path = Store() + "/" + Runs().at(0) + "/manifest";
  std::string manifest = ReadFile(path);
  const size_t second = manifest.find("\ncontent ", manifest.find("\ncontent ") + 1);
  ASSERT_NE(second, std::string::npos) << manifest;
  struct Case {
    const char* name;
    std::string damaged;  // the manifest as it is found
    const char* restored;
  };
  const std::vector<Case> cases = {
      // Cut in half as a full disk would: the records after the cut are not there either.
      {"cut", manifest.substr(0, second + 20), "1 file restored"},
      // A record of the middle spoiled: its "done" line names no record either.
      {"spoiled", manifest.substr(0, second + 9) + "%" + manifest.substr(second + 10), "2 files restored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"a", "b", "c"}) WriteFile(dir / ("w/" + std::string(f)), std::string("bar ") + f + "\n");
    WriteFile(path, c.damaged);
    Outcome undo = RunQmend({"--yes", "--no-fsync", "--undo", Runs().at(0)});
    EXPECT_EQ(undo.status, 2) << undo.out << undo.err;
    EXPECT_NE(undo.out.find(" of the journal cannot be read; what "), std::string::npos) << undo.out;
    EXPECT_NE(undo.out.find("cannot be read: " + path + " line "), std::string::npos) << undo.out;
    EXPECT_NE(undo.err.find(" of run " + Runs().at(0) + " cannot be read: what "), std::string::npos) << undo.err;
    EXPECT_NE(undo.out.find(c.restored), std::string::npos) << undo.out;
    // The run stays where the undo left it: the next try is the same.
    for (const std::string& id : Runs())
      if (id != Runs().at(0)) fs::remove_all(Store() + "/" + id);
  }
}

// On a terminal the undo shows the run and asks (no is the answer that changes nothing);
// without one, and without --yes, it is refused.
TEST_F(Undo, AsksOnATerminalAndIsRefusedWithoutOne) {
  MakeDir(dir / "w");
  WriteFile(dir / "w/f", "foo\n");
  ASSERT_EQ(RunQmend({"--yes", "--no-fsync", "-r", "bar", "foo", dir / "w"}).status, 0);
  Outcome refused = RunQmend({"--undo"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("nobody is there to confirm the undo"), std::string::npos) << refused.err;
  auto declined = RunQmendOnTerminal({"--undo", "--no-fsync"}, "n");
  EXPECT_EQ(declined.status, 1) << declined.screen;
  EXPECT_EQ(ReadFile(dir / "w/f"), "bar\n");
  EXPECT_NE(declined.screen.find("Undo of run " + Runs().at(0) + ": 1 file and 0 renames"), std::string::npos)
      << declined.screen;
  EXPECT_NE(declined.screen.find("folder: " + (dir / "w")), std::string::npos) << declined.screen;
  EXPECT_NE(declined.screen.find("\"foo\" -> \"bar\""), std::string::npos) << declined.screen;
  EXPECT_NE(declined.screen.find("Take the run back? [y/n] "), std::string::npos) << declined.screen;
  auto accepted = RunQmendOnTerminal({"--undo", "--no-fsync"}, "y");
  EXPECT_EQ(accepted.status, 0) << accepted.screen;
  EXPECT_EQ(ReadFile(dir / "w/f"), "foo\n");
  auto redo = RunQmendOnTerminal({"--redo", "--no-fsync"}, "y");
  EXPECT_EQ(redo.status, 0) << redo.screen;
  EXPECT_NE(redo.screen.find("Bring the run back? [y/n] "), std::string::npos) << redo.screen;
  EXPECT_EQ(ReadFile(dir / "w/f"), "bar\n");
}

// Many runs at once on one journal, from many processes: each gets a run of its own, changes its
// file and can be taken back. (15 loops of 40 runs: a few seconds.)
TEST_F(Undo, RunsAtAnyRateFromManyProcessesEachGetARun) {
  constexpr int kLoops = 15, kRuns = 40;
  MakeDir(dir / "w");
  std::string script;
  for (int k = 0; k < kLoops; ++k) {
    const std::string file = dir / ("w/f" + std::to_string(k));
    WriteFile(file, "a\n");
    script += "(for i in $(seq " + std::to_string(kRuns) + "); do " + qm::test::Quoted(QMEND_PATH) +
              " --yes --no-fsync --journal-runs 100000 -r x '\\z' " + qm::test::Quoted(file) +
              " >/dev/null 2>>" + qm::test::Quoted(dir / "errors") + " || echo failed; done) & ";
  }
  script += "wait";
  const std::string failed = qm::test::Shell(script);
  EXPECT_EQ(failed, "") << (Exists(dir / "errors") ? ReadFile(dir / "errors") : "");
  for (int k = 0; k < kLoops; ++k)
    EXPECT_EQ(ReadFile(dir / ("w/f" + std::to_string(k))), "a\n" + std::string(kRuns, 'x'));
  const std::vector<std::string> runs = Runs();
  ASSERT_EQ(runs.size(), static_cast<size_t>(kLoops * kRuns));
  for (const std::string& id : runs) {
    const std::string m = Manifest(id);
    EXPECT_NE(m.find("\ndone 1\nend "), std::string::npos) << id << "\n" << m;
  }
  // The newest runs are taken back one after another, each one character.
  for (int k = 1; k <= 5; ++k) {
    Outcome undo = RunQmend({"--yes", "--no-fsync", "--journal-runs", "100000", "--undo"});
    ASSERT_EQ(undo.status, 0) << undo.out << undo.err;
    size_t total = 0;
    for (int f = 0; f < kLoops; ++f) total += ReadFile(dir / ("w/f" + std::to_string(f))).size();
    EXPECT_EQ(total, static_cast<size_t>(kLoops * (kRuns + 2) - k));
  }
}

}  // namespace
