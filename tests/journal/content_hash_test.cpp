// The hash is libcrypto's, loaded when the first one is taken: the loaded table gives the
// standard digests, and a library that cannot be loaded, or lacks a function, is refused whole.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>

#include "journal/content_hash.h"
#include "support/temp_dir.h"

namespace {

using qm::test::TempDir;
using qm::test::WriteFile;

TEST(ContentHash, GivesTheStandardDigestsAndFailsOnAShortFile) {
  TempDir t;
  struct Case {
    std::string bytes, digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Longer than one read block, so the digest is fed in more than one piece.
      {std::string(300000, 'a'), "12e1b9b179b29a4f7e5889b185d7ac71bff0ad1f49a7b391d0911b737a0f5381"},
  };
  for (const Case& c : cases) {
    WriteFile(t / "f", c.bytes);
    const int fd = ::open((t / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(qm::journal::HashOpenFile(fd, c.bytes.size()), c.digest) << c.bytes.size();
    errno = 0;
    EXPECT_EQ(qm::journal::HashOpenFile(fd, c.bytes.size() + 1), "");
    EXPECT_EQ(errno, EIO);
    ::close(fd);
  }
  EXPECT_EQ(qm::journal::DigestLibraryProblem(), "");
}

// The hash taken in pieces as bytes are written is the file's hash, wherever the pieces end.
TEST(ContentHash, PiecesGiveTheWholeDigestWhereverTheyAreCut) {
  const std::string digest = "12e1b9b179b29a4f7e5889b185d7ac71bff0ad1f49a7b391d0911b737a0f5381";
  const std::string bytes(300000, 'a');
  std::mt19937 random(4711);
  for (int round = 0; round < 20; ++round) {
    qm::journal::CContentHasher hasher;
    ASSERT_TRUE(hasher.Usable());
    size_t at = 0;
    while (at < bytes.size()) {
      // Empty pieces too, and pieces far larger than a block.
      const size_t piece = std::min(bytes.size() - at, static_cast<size_t>(random() % (round % 2 ? 70000 : 700)));
      hasher.Update(bytes.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(hasher.Bytes(), bytes.size());
    EXPECT_EQ(hasher.Finish(), digest) << round;
    EXPECT_FALSE(hasher.Usable()) << "a hasher is spent by its Finish";
  }
  qm::journal::CContentHasher none;
  EXPECT_EQ(none.Finish(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ContentHash, ALibraryThatCannotBeLoadedOrLacksAFunctionIsRefused) {
  std::string problem;
  EXPECT_FALSE(qm::journal::DigestLibraryLoads("libcrypto-absent.so.0", problem));
  EXPECT_EQ(problem.rfind("libcrypto could not be loaded: libcrypto-absent.so.0: ", 0), 0u) << problem;
  problem.clear();
  EXPECT_FALSE(qm::journal::DigestLibraryLoads("libc.so.6", problem));
  EXPECT_NE(problem.find("undefined symbol: EVP_MD_CTX_new"), std::string::npos) << problem;
}

}  // namespace
