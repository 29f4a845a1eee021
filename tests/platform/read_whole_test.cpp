// A whole file read in one call: every byte from offset 0, whatever the descriptor's offset,
// and a failure that says so rather than a short text.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/posix.h"
#include "support/temp_dir.h"

namespace {

TEST(ReadWhole, ReadsEveryByteFromTheStartAndLeavesTheOffset) {
  qm::test::TempDir t;
  std::string large(2 * 65536 + 3, 'x');
  large[65536] = '\0';
  for (const std::string& content : {std::string(), std::string("abc"), large}) {
    qm::test::WriteFile(t / "f", content);
    int fd = ::open((t / "f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 1, SEEK_SET), 1);
    std::string text = "kept:";
    EXPECT_TRUE(qm::os::ReadWhole(fd, text));
    EXPECT_EQ(text, "kept:" + content) << content.size();
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1);
    ::close(fd);
  }
  int dir = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
  std::string text;
  errno = 0;
  EXPECT_FALSE(qm::os::ReadWhole(dir, text));
  EXPECT_EQ(errno, EISDIR);
  ::close(dir);
}

}  // namespace
