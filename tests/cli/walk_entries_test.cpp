// What the walk makes of entries that are not plain files and folders, of paths that name one
// entry in several ways, and of trees that the system's path limit does not hold.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/qmend_process.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace {

using qm::test::Exists;
using qm::test::MakeDir;
using qm::test::Quoted;
using qm::test::ReadFile;
using qm::test::RunQmend;
using qm::test::Shell;
using qm::test::TempDir;
using qm::test::WriteFile;

bool HaveStrace() {
  int status = 0;
  Shell("strace -V >/dev/null 2>&1", &status);
  return status == 0;
}

void MakeSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ::close(fd);
}

// A folder with one file that holds "needle" and, beside it, every kind of entry that has no
// content: a dangling link, a FIFO and a socket, each with "needle" in its name.
void MakeSpecials(const std::string& root) {
  MakeDir(root);
  WriteFile(root + "/a.txt", "needle\n");
  std::filesystem::create_symlink("nowhere", root + "/needle.lnk");
  ASSERT_EQ(::mkfifo((root + "/needle.fifo").c_str(), 0644), 0);
  MakeSocket(root + "/needle.sock");
}

// The entries a walk finds that are neither files nor folders are no error, and a run opens
// none of them (a FIFO would block or wake its writer); their names are searched and renamed.
TEST(QmendWalkEntries, EntriesWithoutContentAreNamesOnly) {
  TempDir t;
  const std::string root = t / "D";
  MakeSpecials(root);
  struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"needle"}, 0},
      {{"-j1", "needle"}, 0},
      {{"-l", "-j4", "needle"}, 0},
      {{"--format", "report", "--names", "--content", "needle"}, 0},
      {{"--list"}, 0},
      {{"--list", "--why", "--binary"}, 0},
      {{"--dry-run", "-r", "pin", "--names", "--content", "needle"}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(root);
    const qm::test::Outcome o = RunQmend(args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.status, c.status) << shown << "\n" << o.out << o.err;
    EXPECT_EQ(o.err.find("error"), std::string::npos) << shown << "\n" << o.err;
    EXPECT_EQ(o.out.find("error"), std::string::npos) << shown << "\n" << o.out;
  }
  const qm::test::Outcome renamed = RunQmend({"-r", "pin", "--yes", "--no-undo", "--names", "needle", root});
  EXPECT_EQ(renamed.status, 0) << renamed.out << renamed.err;
  struct stat st;
  EXPECT_EQ(::lstat((root + "/pin.lnk").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(::lstat((root + "/pin.fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(::lstat((root + "/pin.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

TEST(QmendWalkEntries, AFifoFoundByTheWalkIsNeverOpened) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  TempDir t;
  const std::string root = t / "D";
  MakeSpecials(root);
  const std::string log = t / "trace";
  for (const char* args : {"needle", "-j1 -r x --yes --no-undo needle", "--list"}) {
    Shell("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=open,openat,openat2 -o " + Quoted(log) + " " +
          QMEND_PATH " " + args + " " + Quoted(root) + " >/dev/null 2>&1");
    const std::string trace = ReadFile(log);
    ASSERT_NE(trace.find("a.txt"), std::string::npos) << args << "\n" << trace;
    EXPECT_EQ(trace.find("needle.fifo"), std::string::npos) << args << "\n" << trace;
    EXPECT_EQ(trace.find("needle.sock"), std::string::npos) << args << "\n" << trace;
  }
}

}  // namespace

namespace {

// Items named below a folder that the run renames before their turn went with the folder: each
// gives its path line only, no error, and the dry run says the same of them.
TEST(QmendWalkEntries, ItemsBelowAFolderRenamedEarlierGiveOnlyTheirPathLine) {
  for (const char* jobs : {"-j1", "-j4"}) {
    for (bool dry : {false, true}) {
      SCOPED_TRACE(std::string(jobs) + (dry ? " dry run" : ""));
      TempDir t;
      const std::string folder = t / "sub", file = t / "sub/f.txt", other = t / "sub/more/g.txt";
      MakeDir(folder);
      MakeDir(t / "sub/more");
      WriteFile(file, "sub\n");
      WriteFile(other, "sub\n");
      std::vector<std::string> args = {"-r", "dub", "--no-undo", "--dirs", "--names", "--content",
                                       "--depth", "0", jobs};
      if (!dry) args.insert(args.end(), {"--format", "report"});
      for (const std::string& word : {std::string(dry ? "--dry-run" : "--yes"), std::string("--"),
                                       std::string("sub"), folder, file, other})
        args.push_back(word);
      const qm::test::Outcome o = RunQmend(args);
      EXPECT_EQ(o.status, 0) << o.out << o.err;
      EXPECT_EQ(o.out.find("error"), std::string::npos) << o.out;
      EXPECT_EQ(o.err.find("f.txt"), std::string::npos) << o.err;
      if (dry) {
        // The real run would find neither file: the diff shows only the folder's rename.
        EXPECT_EQ(o.out.find("f.txt"), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("g.txt"), std::string::npos) << o.out;
      } else {
        // Neither the file nor the one in a folder below is searched: their lines follow at once.
        EXPECT_NE(o.out.find(file + "\n" + other + "\n"), std::string::npos) << o.out;
        EXPECT_EQ(ReadFile(t / "dub/f.txt"), "sub\n");
        EXPECT_EQ(ReadFile(t / "dub/more/g.txt"), "sub\n");
      }
    }
  }
}

}  // namespace

namespace {

// A repository whose .gitignore leaves out secret.txt, and beside it a file to change.
void MakeRepository(const std::string& repo) {
  MakeDir(repo);
  MakeDir(repo + "/sub");
  Shell("git init -q " + Quoted(repo));
  WriteFile(repo + "/.gitignore", "secret.txt\n");
  WriteFile(repo + "/sub/.ignore", "hidden.txt\n");
  WriteFile(repo + "/secret.txt", "foo\n");
  WriteFile(repo + "/sub/hidden.txt", "foo\n");
  WriteFile(repo + "/keep.txt", "foo\n");
}

// A folder whose every libgit2 name the loader would take is a file that is no library.
std::string BrokenLibraryFolder(const TempDir& t) {
  const std::string lib = t / "fakelib";
  MakeDir(lib);
  int status = 0;
  const std::string names = Shell("ldconfig -p | grep -o 'libgit2\\.so[.0-9]*' | sort -u", &status);
  std::istringstream in(names + "\nlibgit2.so\n");
  for (std::string name; std::getline(in, name);)
    if (!name.empty()) WriteFile(lib + "/" + name, "no library\n");
  return lib;
}

bool HaveGit() {
  int status = 0;
  Shell("git --version >/dev/null 2>&1", &status);
  return status == 0;
}

// A walk that cannot apply the rules it was asked to keep to (libgit2 cannot be loaded, an
// ignore file is there but cannot be read) refuses: a changing run changes nothing and exits 2
// with the cause; --no-ignore needs no libgit2.
TEST(QmendWalkRules, RulesThatCannotBeAppliedRefuseBeforeAnyChange) {
  if (!HaveGit()) GTEST_SKIP() << "git is not installed";
  TempDir t;
  const std::string repo = t / "repo";
  const std::string lib = BrokenLibraryFolder(t);
  const std::string broken = "LD_LIBRARY_PATH=" + Quoted(lib) + " ";
  const bool strace = HaveStrace();
  const std::string failingRead = "strace -f -qq -o /dev/null -e trace=pread64 -e inject=pread64:error=EIO -P ";
  struct {
    std::string prefix;  // what qmend runs under
    std::string args;
    int status;
    std::string cause;  // in the error output
    bool needsStrace;
  } cases[] = {
      {broken, "-r bar --yes --no-undo foo", 2, "libgit2 could not be loaded", false},
      {broken, "--dry-run -r bar foo", 2, "libgit2 could not be loaded", false},
      {broken, "-r bar --yes --no-undo --no-ignore -g '!secret.txt' foo", 2, "libgit2 could not be loaded", false},
      {broken, "foo", 2, "libgit2 could not be loaded", false},
      {broken, "--list", 2, "libgit2 could not be loaded", false},
      {broken, "--no-ignore -c foo", 0, "", false},
      {failingRead + Quoted(repo + "/.gitignore") + " ", "-r bar --yes --no-undo foo", 2,
       "ignore file .gitignore not read: Input/output error", true},
      {failingRead + Quoted(repo + "/sub/.ignore") + " ", "-r bar --yes --no-undo foo", 2,
       "ignore file sub/.ignore not read: Input/output error", true},
      {failingRead + Quoted(repo + "/sub/.ignore") + " ", "--list", 2, "ignore file sub/.ignore not read", true},
  };
  for (const auto& c : cases) {
    if (c.needsStrace && !strace) continue;
    SCOPED_TRACE(c.prefix + c.args);
    std::filesystem::remove_all(repo);
    MakeRepository(repo);
    int status = 0;
    const std::string err = t / "err";
    const std::string out = Shell("ASAN_OPTIONS=detect_leaks=0 " + c.prefix + QMEND_PATH " " + c.args + " " +
                                      Quoted(repo) + " 2>" + Quoted(err),
                                  &status);
    EXPECT_EQ(status, c.status) << out << ReadFile(err);
    EXPECT_NE(ReadFile(err).find(c.cause), std::string::npos) << ReadFile(err);
    for (const char* file : {"/secret.txt", "/sub/hidden.txt", "/keep.txt"})
      EXPECT_EQ(ReadFile(repo + file), "foo\n") << file;
    if (c.status == 2) {
      // Nothing the rules leave out is shown.
      EXPECT_EQ(out.find("secret.txt"), std::string::npos) << out;
      EXPECT_EQ(out.find("hidden.txt"), std::string::npos) << out;
    }
  }
}

}  // namespace

namespace {

// A link to a folder that the user names is walked like its target, as grep -r and rg walk it:
// from the command line, with a trailing slash, and from --files-from; a change reaches the
// target's file through it, links found inside stay entries, and --wipe removes only the link.
TEST(QmendWalkEntries, AFolderLinkNamedByTheUserIsWalkedLikeItsTarget) {
  TempDir t;
  MakeDir(t / "real/in");
  WriteFile(t / "real/t.txt", "needle\n");
  WriteFile(t / "outside.txt", "needle\n");
  std::filesystem::create_symlink(t / "outside.txt", t / "real/in/found.lnk");
  std::filesystem::create_directory_symlink(t / "real", t / "L");
  WriteFile(t / "list", t / "L\n");
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"needle", t / "L"}, t / "L/t.txt:1:needle\n"},
      {{"needle", t / "L/"}, t / "L/t.txt:1:needle\n"},
      {{"-l", "--files-from", t / "list", "needle"}, t / "L/t.txt\n"},
      {{"--list", "--collect", "files", t / "L"}, t / "L/in/found.lnk\n" + t / "L/t.txt\n"},
      {{"--list", "--wipe", t / "L"}, t / "L\n"},
  };
  for (const auto& c : cases) {
    const qm::test::Outcome o = RunQmend(c.args);
    EXPECT_EQ(o.status, 0) << ::testing::PrintToString(c.args) << o.err;
    EXPECT_EQ(o.out, c.out) << ::testing::PrintToString(c.args) << o.err;
  }
  const qm::test::Outcome replaced = RunQmend({"-r", "pin", "--yes", "--no-undo", "needle", t / "L"});
  EXPECT_EQ(replaced.status, 0) << replaced.out << replaced.err;
  EXPECT_EQ(ReadFile(t / "real/t.txt"), "pin\n");
  EXPECT_EQ(ReadFile(t / "outside.txt"), "needle\n");
  const qm::test::Outcome wiped = RunQmend({"--wipe", "--yes", t / "L"});
  EXPECT_EQ(wiped.status, 0) << wiped.out << wiped.err;
  EXPECT_FALSE(std::filesystem::is_symlink(t / "L"));
  EXPECT_EQ(ReadFile(t / "real/t.txt"), "pin\n");
  EXPECT_TRUE(std::filesystem::is_symlink(t / "real/in/found.lnk"));
}

}  // namespace

namespace {

// One item per entry, however the command line spells it; a folder reached again through a
// named link is not walked twice. The paths shown stay as they were typed.
TEST(QmendWalkEntries, OneItemPerEntryWhateverItsSpelling) {
  TempDir t;
  MakeDir(t / "D");
  WriteFile(t / "D/a.txt", "needle\n");
  std::filesystem::create_directory_symlink(t / "D", t / "L");
  const std::string a = t / "D/a.txt";
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--list", "--depth", "0", a, t.path() + "//D/./a.txt", t / "D/../D/a.txt", t / "L/a.txt"}, a + "\n"},
      {{"--list", "--depth", "0", "/", "//"}, "/\n"},
      {{"--list", t / "L", t / "D/"}, t / "L/a.txt\n" + t / "L\n" + t / "D/\n"},
      {{"-c", "needle", a, t / "D//a.txt", t / "L/a.txt"}, a + ":1\n"},
      {{"-c", "needle", t / "D/"}, t / "D/a.txt:1\n"},
      {{"-c", "needle", t.path() + "/./D//"}, t.path() + "/./D//a.txt:1\n"},
  };
  for (const auto& c : cases) {
    const qm::test::Outcome o = RunQmend(c.args);
    EXPECT_EQ(o.status, 0) << ::testing::PrintToString(c.args) << o.err;
    EXPECT_EQ(o.out, c.out) << ::testing::PrintToString(c.args) << o.err;
  }
}

}  // namespace

namespace {

// A chain of folders below root, each name 200 bytes, whose paths pass PATH_MAX; the deepest
// holds t.txt. Made (and read, and removed) through descriptors: no path of it fits one call.
class CDeepTree {
 public:
  static constexpr int kLevels = 24;
  explicit CDeepTree(const std::string& root) : top(root) {
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < kLevels; ++i) {
      EXPECT_EQ(::mkdirat(dir, kName.c_str(), 0755), 0);
      int next = ::openat(dir, kName.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(dir);
      dir = next;
    }
    int fd = ::openat(dir, "t.txt", O_WRONLY | O_CREAT, 0644);
    EXPECT_EQ(::write(fd, "needle\n", 7), 7);
    ::close(fd);
    ::close(dir);
  }
  ~CDeepTree() { Remove(::open(top.c_str(), O_RDONLY | O_DIRECTORY)); }
  std::string Folder(int level) const {
    std::string path = top;
    for (int i = 0; i < level; ++i) path += "/" + kName;
    return path;
  }
  // The names in the deepest folder, and what its files hold.
  std::vector<std::string> Deepest() const {
    int dir = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < kLevels && dir >= 0; ++i) {
      int next = ::openat(dir, kName.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(dir);
      dir = next;
    }
    std::vector<std::string> out;
    for (const std::string& entry : Listed(dir)) {
      char text[64] = {};
      int fd = ::openat(dir, entry.c_str(), O_RDONLY);
      const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
      if (fd >= 0) ::close(fd);
      out.push_back(entry + ":" + (n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string()));
    }
    ::close(dir);
    return out;
  }

 private:
  const std::string kName = std::string(200, 'd');
  std::string top;
  static std::vector<std::string> Listed(int dir) {
    std::vector<std::string> names;
    int copy = ::dup(dir);
    DIR* d = ::fdopendir(copy);
    if (!d) return names;
    while (struct dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    ::closedir(d);
    return names;
  }
  static void Remove(int dir) {
    if (dir < 0) return;
    for (const std::string& name : Listed(dir)) {
      int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (sub >= 0) {
        Remove(sub);
        ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
      } else {
        ::unlinkat(dir, name.c_str(), 0);
      }
    }
    ::close(dir);
  }
};

// A tree deeper than the system's path limit is walked, searched, rewritten and renamed through
// folder descriptors; only the paths printed need the full text.
TEST(QmendWalkEntries, TreesDeeperThanThePathLimitAreWalkedThroughFolders) {
  TempDir t;
  const std::string root = t / "deep";
  MakeDir(root);
  CDeepTree tree(root);
  const std::string file = tree.Folder(CDeepTree::kLevels) + "/t.txt";
  ASSERT_GT(file.size(), static_cast<size_t>(PATH_MAX));
  for (const char* jobs : {"-j1", "-j4"}) {
    const qm::test::Outcome o = RunQmend({"-c", jobs, "needle", root});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, file + ":1\n") << o.err;
  }
  const qm::test::Outcome listed = RunQmend({"--list", "--collect", "dirs", root});
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::string folders;
  for (int level = CDeepTree::kLevels; level >= 0; --level) folders += tree.Folder(level) + "\n";
  EXPECT_EQ(listed.out, folders);
  const qm::test::Outcome replaced = RunQmend({"-r", "pin", "--yes", "--no-undo", "needle", root});
  EXPECT_EQ(replaced.status, 0) << replaced.out << replaced.err;
  EXPECT_EQ(tree.Deepest(), std::vector<std::string>{"t.txt:pin\n"});
  const qm::test::Outcome renamed = RunQmend({"-r", "u", "--yes", "--no-undo", "--names", "^t(?=\\.)", root});
  EXPECT_EQ(renamed.status, 0) << renamed.out << renamed.err;
  EXPECT_EQ(tree.Deepest(), std::vector<std::string>{"u.txt:pin\n"});
  const qm::test::Outcome wiped = RunQmend({"--wipe", "--yes", root});
  EXPECT_EQ(wiped.status, 0) << wiped.out << wiped.err;
  EXPECT_FALSE(Exists(root));
}

}  // namespace
