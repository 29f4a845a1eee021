// A folder's listing through its descriptor: every entry once, "." and ".." left out, sorted by
// name, with the kind the directory entry gives; the whole folder whatever the descriptor's
// offset and however many reads of the kernel's entries it takes; a failure says so.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <string>
#include <vector>

#include "platform/dir_ops.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> Names(const std::vector<qm::os::DirEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

TEST(ListFolder, EveryEntryOnceSortedWhateverTheSizeAndTheOffset) {
  struct CCase {
    const char* what;
    int files;
    size_t nameLength;
  };
  // The last two take several reads of the kernel's entries (32 KiB each).
  const CCase cases[] = {{"empty", 0, 4}, {"a few", 5, 3}, {"many short names", 1500, 8}, {"long names", 400, 200}};
  for (const CCase& c : cases) {
    qm::test::TempDir t;
    std::vector<std::string> made;
    for (int i = 0; i < c.files; ++i) {
      std::string name = std::to_string(i);
      name += std::string(c.nameLength - std::min(c.nameLength - 1, name.size()), i % 2 ? 'f' : 'd');
      made.push_back(name);
      if (i % 2) qm::test::WriteFile(t / name, "x");
      else ASSERT_EQ(::mkdir((t / name).c_str(), 0700), 0) << name;
    }
    std::sort(made.begin(), made.end());
    const int fd = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int round = 0; round < 2; ++round) {
      // The second round lists through a descriptor the first left at the folder's end.
      std::vector<qm::os::DirEntry> entries{{"stale", DT_REG}};
      ASSERT_TRUE(qm::os::ListFolder(fd, entries)) << c.what;
      EXPECT_EQ(Names(entries), made) << c.what << ", round " << round;
      for (const auto& e : entries) {
        const bool file = e.name.find('f') != std::string::npos;
        if (e.type != DT_UNKNOWN) {
          EXPECT_EQ(e.type, file ? DT_REG : DT_DIR) << e.name;
        }
      }
    }
    ::close(fd);
  }
}

TEST(ListFolder, ADescriptorThatIsNoFolderIsAFailureWithItsCause) {
  qm::test::TempDir t;
  qm::test::WriteFile(t / "f", "x");
  const int file = ::open((t / "f").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  std::vector<qm::os::DirEntry> entries{{"stale", DT_REG}};
  errno = 0;
  EXPECT_FALSE(qm::os::ListFolder(file, entries));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_TRUE(entries.empty());
  ::close(file);
  errno = 0;
  EXPECT_FALSE(qm::os::ListFolder(-1, entries));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
