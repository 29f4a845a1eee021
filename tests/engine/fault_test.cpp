// What happens to a user's files when something goes wrong: nothing is lost, and the report
// says what failed.
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

#include "engine/run.h"
#include "engine/run_fixture.h"
#include "platform/posix.h"
#include "support/temp_dir.h"

namespace {

using qm::test::Act;
using qm::test::Exists;
using qm::test::MakeDir;
using qm::test::ReadFile;
using qm::test::ScriptedRun;
using qm::test::TempDir;
using qm::test::WriteFile;

// Sets or clears the immutable attribute (the one refusal that binds root too). False when the
// file system does not support it or we may not set it.
bool SetImmutable(const std::string& path, bool on) {
  // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // FS_IOC_SETFLAGS writes the whole set of attributes, so the one bit is changed in the flags
    // just read and the others keep their values.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// An entry that this process cannot change: write permission taken away, or, for root, the
// immutable attribute. Undone by the destructor.
class Unwritable {
 public:
  explicit Unwritable(const std::string& entry) : path(entry) {
    struct stat st;
    ::stat(path.c_str(), &st);
    // The mask keeps the set-id and sticky bits along with the permissions, so the destructor's
    // chmod gives back exactly the mode found here.
    mode = st.st_mode & 07777;
    if (::geteuid() != 0) {
      ::chmod(path.c_str(), mode & ~0222);
      // Asks the system instead of relying on chmod's result: active is true only if writing is
      // now really refused. The mode is restored in either case.
      active = ::access(path.c_str(), W_OK) != 0;
      chmoded = true;
    } else {
      active = immutable = SetImmutable(path, true);
    }
  }
  // A test declares its Unwritable after the ReplaceRun, so this runs first and the entry can be
  // changed again by the time the temporary folder goes.
  ~Unwritable() {
    if (immutable) SetImmutable(path, false);
    if (chmoded) ::chmod(path.c_str(), mode);
  }
  bool active = false;

 private:
  std::string path;
  mode_t mode = 0;
  bool immutable = false, chmoded = false;
};

// A temporary folder and a run that accepts every occurrence from the start, so a test needs no
// scripted answers. With the default pattern and replacement, "a a" has two occurrences and
// becomes "X X".
struct ReplaceRun {
  TempDir dir;
  ScriptedRun r;
  ReplaceRun(const char* pattern = "a", const char* replacement = "X") {
    r.options.pattern = pattern;
    r.options.replacement = replacement;
    r.settings.acceptAllAtStart = true;
  }
  std::vector<std::string> ItemLines() {
    std::vector<std::string> body = r.Body();
    // Cuts the total and "Done.", the two lines that close every finished report. The body must
    // hold at least two lines, because the subtraction is unsigned.
    body.resize(body.size() - 2);
    return body;
  }
};

// The names come in the order ListDirectory gives them. Tests compare the whole list, so a
// leftover temporary file shows up as an extra name.
std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  qm::os::ListDirectory(dir, names);
  return names;
}

TEST(Faults, ReadOnlyFileIsReplacedAndKeepsItsMode) {
  ReplaceRun t;
  std::string f = t.dir / "f";
  WriteFile(f, "a a");
  ::chmod(f.c_str(), 0444);
  t.r.items.paths = {f};
  ASSERT_TRUE(t.r.Run());
  EXPECT_EQ(t.ItemLines(), (std::vector<std::string>{f, "  found in content: 2", "  file replaced."}));
  EXPECT_EQ(ReadFile(f), "X X");
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST(Faults, PermissionBitsAreKept) {
  // 02755 brings in the set-group-id bit, which the 07777 mask below also compares. Each mode gets
  // a new ReplaceRun and so a folder of its own.
  for (mode_t mode : {0600u, 0640u, 0755u, 02755u}) {
    ReplaceRun t;
    std::string f = t.dir / "f";
    WriteFile(f, "a");
    ::chmod(f.c_str(), mode);
    t.r.items.paths = {f};
    ASSERT_TRUE(t.r.Run());
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(ReadFile(f), "X");
  }
}

TEST(Faults, FileThatCannotBeChangedStaysAsItWas) {
  ReplaceRun t;
  std::string f = t.dir / "f";
  WriteFile(f, "a a");
  Unwritable lock(f);
  // Taking away write permission is not enough here: ReadOnlyFileIsReplacedAndKeepsItsMode shows
  // that such a file is still replaced. Only the immutable attribute makes the replacement fail,
  // and only root can set it.
  if (!lock.active || ::geteuid() != 0) GTEST_SKIP() << "needs root and the immutable attribute";
  t.r.items.paths = {f};
  ASSERT_TRUE(t.r.Run());
  EXPECT_EQ(t.ItemLines(), (std::vector<std::string>{f, "  found in content: 2", "  file write error"}));
  EXPECT_EQ(ReadFile(f), "a a");
  EXPECT_EQ(DirectoryNames(t.dir.path()), std::vector<std::string>{"f"});
}

TEST(Faults, DirectoryWithoutWritePermission) {
  ReplaceRun t;
  t.r.options.inFileNames = 1;
  std::string sub = t.dir / "sub";
  MakeDir(sub);
  std::string f = sub + "/a.txt";
  WriteFile(f, "a a");
  // Locked only after the file is written, since the folder would refuse a new entry from here on.
  Unwritable lock(sub);
  if (!lock.active) GTEST_SKIP() << "cannot make a directory unwritable here";
  t.r.items.paths = {f};
  ASSERT_TRUE(t.r.Run());
  // The failed write does not end the item: its name is still searched, has its one "a" found in
  // "a.txt", and then fails on its own account.
  EXPECT_EQ(t.ItemLines(), (std::vector<std::string>{f, "  found in content: 2", "  file write error",
                                                     "found in filename: 1", "  renamimg error"}));
  EXPECT_EQ(ReadFile(f), "a a");
  EXPECT_EQ(DirectoryNames(sub), std::vector<std::string>{"a.txt"});
}

TEST(Faults, FileChangedOrRemovedWhileWaitingIsNotOverwritten) {
  for (int removed = 0; removed < 2; ++removed) {
    ReplaceRun t;
    // With everything accepted from the start, the run would have no decision to wait for, and the
    // hook below needs that pause.
    t.r.settings.acceptAllAtStart = false;
    std::string f = t.dir / "f";
    WriteFile(f, "a a");
    t.r.items.paths = {f};
    // Changes the file in the middle of the run, after its occurrences began to be shown, then
    // accepts the rest so that the run goes on to its write. The report still counts the 2
    // occurrences of the old text "a a".
    t.r.views.onContext = [&] {
      if (removed) ::unlink(f.c_str());
      else WriteFile(f, "edited meanwhile, a longer text");
      t.r.run.SetProcessAll(true);
    };
    ASSERT_TRUE(t.r.Run());
    EXPECT_EQ(t.ItemLines(), (std::vector<std::string>{f, "  found in content: 2", "  file write error"}));
    if (removed) EXPECT_FALSE(Exists(f));
    else EXPECT_EQ(ReadFile(f), "edited meanwhile, a longer text");
    EXPECT_FALSE(Exists(t.dir / qm::kTempFileName));
  }
}

TEST(Faults, ExistingTemporaryNameIsNeverTouched) {
  ReplaceRun t;
  std::string f = t.dir / "f";
  WriteFile(f, "a");
  WriteFile(t.dir / qm::kTempFileName, "someone else's file");
  t.r.items.paths = {f};
  ASSERT_TRUE(t.r.Run());
  EXPECT_EQ(ReadFile(f), "X");
  EXPECT_EQ(ReadFile(t.dir / qm::kTempFileName), "someone else's file");
  // Exactly two names: the run neither took over the existing entry nor left a second temporary
  // one behind.
  EXPECT_EQ(DirectoryNames(t.dir.path()), (std::vector<std::string>{"f", qm::kTempFileName}));
}

TEST(Faults, SymbolicLinkKeepsBeingALink) {
  ReplaceRun t;
  MakeDir(t.dir / "real");
  std::string target = t.dir / "real/target.txt";
  WriteFile(target, "a a");
  std::string link = t.dir / "link.txt";
  // The target is relative, so it has to be resolved from the link's own folder and not from the
  // working directory.
  ASSERT_EQ(::symlink("real/target.txt", link.c_str()), 0);
  t.r.items.paths = {link};
  ASSERT_TRUE(t.r.Run());
  EXPECT_EQ(t.ItemLines(), (std::vector<std::string>{link, "  found in content: 2", "  file replaced."}));
  EXPECT_TRUE(qm::os::IsSymlink(link));
  EXPECT_EQ(ReadFile(target), "X X");
  // The target's folder holds no leftover either, so the work done beside the real file was
  // cleaned up.
  EXPECT_EQ(DirectoryNames(t.dir / "real"), std::vector<std::string>{"target.txt"});
}

TEST(Faults, BinaryContentSurvivesByteForByte) {
  std::mt19937 rng(7);
  std::string content;
  // A quarter of the bytes are forced to zero to make the pair 00 FF common enough: about 300000 *
  // 0.253 * 0.0029, or some 220 occurrences. The fixed seed gives the same bytes in each run.
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(rng() % 4 == 0 ? 0 : rng() % 256);
  std::string expected;
  for (size_t i = 0; i < content.size(); ++i) {
    // Builds the expected result without the engine. At the last byte compare sees one character
    // only, which cannot equal the pair.
    if (content.compare(i, 2, std::string("\0\xff", 2)) == 0) {
      expected += "<NUL-FF>";
      // Steps over the FF as well, since the pair is replaced as a whole.
      ++i;
    } else {
      expected += content[i];
    }
  }
  // The doubled backslashes leave the escapes to the pattern syntax; a real zero byte would end
  // the C string at once.
  ReplaceRun t("\\x00\\xff", "<NUL-FF>");
  std::string f = t.dir / "bin";
  WriteFile(f, content);
  t.r.items.paths = {f};
  // A buffer of 4096 bytes is far smaller than the 300000 of the content, so the search has to
  // carry on across many buffer ends.
  t.r.buffer = {4096, 64};
  ASSERT_TRUE(t.r.Run());
  EXPECT_EQ(ReadFile(f), expected);
  // Makes sure that the content held at least one pair; otherwise the test would pass without any
  // replacement.
  EXPECT_NE(content, expected);
}

// Writes beyond a file-size limit fail (EFBIG), as on a full disk; run in a child so that the
// limit binds nothing else.
TEST(Faults, WriteFailureLeavesTheOriginal) {
  TempDir dir;
  std::string f = dir / "big";
  std::string content(200000, 'a');
  WriteFile(f, content);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The new content is as long as the old, 200000 bytes, so writing it runs into the limit of
    // 65536. SIGXFSZ has to be ignored for this, because its default action ends the process
    // before the write can report an error.
    struct rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ScriptedRun r;
    r.options.pattern = "a";
    r.options.replacement = "b";
    r.settings.acceptAllAtStart = true;
    r.items.paths = {f};
    r.Run();
    // Five lines are the path, the count, the error, the total and "Done.". The child then leaves
    // through _exit, which runs no destructors, so its copy of dir does not touch the folder the
    // parent still checks.
    bool right = r.Body().size() == 5 && r.Body()[2] == "  file write error";
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status to read, so that case fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the report did not say \"  file write error\"";
  EXPECT_EQ(ReadFile(f), content);
  EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"big"});
}

TEST(Faults, FullFileSystem) {
  TempDir dir;
  std::string mnt = dir / "small";
  MakeDir(mnt);
  if (::geteuid() != 0 || ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  std::string f = mnt + "/f";
  // 40000 bytes fit into the 64 KiB file system, but the result does not: each "a" becomes "bb",
  // which makes 80000 bytes.
  std::string content(40000, 'a');
  WriteFile(f, content);
  {
    // The run is destroyed at the end of this block, before the unmount, which fails while a file
    // on the tmpfs is open.
    ReplaceRun t("a", "bb");
    t.r.items.paths = {f};
    ASSERT_TRUE(t.r.Run());
    EXPECT_EQ(t.ItemLines(), (std::vector<std::string>{f, "  found in content: 40000", "  file write error"}));
  }
  EXPECT_EQ(ReadFile(f), content);
  EXPECT_EQ(DirectoryNames(mnt), std::vector<std::string>{"f"});
  ::umount(mnt.c_str());
}

TEST(Faults, NonRegularFilesAreNotRead) {
  ReplaceRun t;
  std::string fifo = t.dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  t.r.items.paths = {fifo};
  ASSERT_TRUE(t.r.Run());  // would block forever if the FIFO were read
  // A FIFO gets the same line as a file without a match, not an error.
  EXPECT_EQ(t.ItemLines(), (std::vector<std::string>{fifo, "  pattern not found in content"}));
}

}  // namespace
