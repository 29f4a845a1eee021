// Two changing runs on one file take turns: a run that meets a file in another run's turn
// waits, and then works on what that run left.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qm::test {
namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::string& reportPath) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(QMEND_PATH));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(QMEND_PATH, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Whether the process has the file open for its content (the content pass opens it without
// blocking, which no other open of a file does): what it reads from there is that file's.
bool HoldsOpen(pid_t pid, const std::string& file) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code e;
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", e)) {
    std::error_code le;
    if (std::filesystem::read_symlink(fd.path(), le).string() != file) continue;
    const std::string info = ReadFile(proc + "/fdinfo/" + fd.path().filename().string());
    const size_t at = info.find("flags:");
    if (at != std::string::npos && (std::strtoul(info.c_str() + at + 6, nullptr, 8) & O_NONBLOCK)) return true;
  }
  return false;
}

TEST(QmendTurns, ARunMeetingAFileInAnothersTurnWorksOnItsResult) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    TempDir dir;
    const std::string f = std::filesystem::canonical(dir.path()).string() + "/f";
    WriteFile(f, "aaa 1\nbbb 1\n");
    // The test stands in for the first run: it holds the turn as that run does from its read on.
    int held = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    pid_t second = Spawn({"-j", jobs, "-r", "BBB", "--yes", "bbb", f}, dir / "report");
    int status = 0;
    bool ended = false;
    while (!HoldsOpen(second, f)) {
      if (::waitpid(second, &status, WNOHANG) == second) {
        ended = true;
        break;
      }
      ::usleep(1000);
    }
    // The first run's commit, made while the second had the file open: a new file under the name.
    WriteFile(dir / "new", "AAA 1\nbbb 1\n");
    ASSERT_EQ(::rename((dir / "new").c_str(), f.c_str()), 0);
    ::close(held);
    if (!ended) {
      ASSERT_EQ(::waitpid(second, &status, 0), second);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir / "report");
    EXPECT_EQ(ReadFile(f), "AAA 1\nBBB 1\n") << ReadFile(dir / "report");
  }
}

// Two runs on one tree at once, each changing its own word in every file: both changes are in
// every file, whichever run came first to each, and both runs succeed.
TEST(QmendTurns, TwoRunsOnOneTreeLoseNoChange) {
  TempDir dir;
  const std::string tree = std::filesystem::canonical(dir.path()).string() + "/tree";
  MakeDir(tree);
  for (int k = 0; k < 300; ++k) WriteFile(tree + "/f" + std::to_string(k), "aaa " + std::to_string(k) + "\nbbb\n");
  pid_t first = Spawn({"-j", "4", "-r", "AAA", "--yes", "aaa", tree}, dir / "first");
  pid_t second = Spawn({"-j", "4", "-r", "BBB", "--yes", "bbb", tree}, dir / "second");
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir / "first");
  ASSERT_EQ(::waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir / "second");
  int lost = 0;
  for (int k = 0; k < 300; ++k)
    if (ReadFile(tree + "/f" + std::to_string(k)) != "AAA " + std::to_string(k) + "\nBBB\n") ++lost;
  EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace qm::test
