#include "foundation/binary_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using qm::kBinaryProbeBytes;

// A NUL byte decides only within the first kBinaryProbeBytes, and the file's offset is where it was.
TEST(BinaryProbe, ANulByteWithinTheFirstBytesMakesAFileBinary) {
  struct Case {
    std::string content;
    bool binary;
  };
  const std::string text(kBinaryProbeBytes, 'a');
  const Case cases[] = {
      {"", false},
      {std::string("\0", 1), true},
      {"plain text\n", false},
      {text.substr(0, kBinaryProbeBytes - 1) + '\0', true},  // the last byte probed
      {text + '\0', false},                                   // the first byte not probed
      {text + text, false},
  };
  qm::test::TempDir t;
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(k);
    const std::string path = t / std::to_string(k++);
    qm::test::WriteFile(path, c.content);
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
    EXPECT_EQ(qm::StartsBinary(fd), c.binary);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3);
    ::close(fd);
  }
  // What cannot be read is not binary.
  EXPECT_FALSE(qm::StartsBinary(-1));
  int fd = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_FALSE(qm::StartsBinary(fd));
  ::close(fd);
}

}  // namespace
