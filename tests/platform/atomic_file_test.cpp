// The atomic file's flush left for later: a new file sealed so is never renamed over its target
// before a flush of it returned, however many files are flushed together.
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/dir_ops.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qm::os::CAtomicFile;
using qm::os::SealFlush;
using qm::test::ReadFile;
using qm::test::TempDir;
using qm::test::WriteFile;

TEST(AtomicFile, AFileWhoseFlushIsOwedIsPlacedOnlyOnceFlushed) {
  // How many of the sealed files are flushed together before each is placed (0: none is).
  for (size_t together : {size_t{0}, size_t{1}, size_t{3}}) {
    SCOPED_TRACE("flushed together: " + std::to_string(together));
    TempDir dir;
    qm::os::CFd folder = qm::os::OpenPath(dir.path(), O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(folder);
    std::vector<std::unique_ptr<CAtomicFile>> files;
    std::vector<CAtomicFile*> group;
    for (int k = 0; k < 3; ++k) {
      const std::string name = "f" + std::to_string(k);
      WriteFile(dir / name, "old");
      files.push_back(std::make_unique<CAtomicFile>());
      CAtomicFile& f = *files.back();
      ASSERT_TRUE(f.Create(folder.Get(), "tmp.vek"));
      ASSERT_TRUE(f.Write("new", 3));
      qm::os::CCommitNotes notes;
      ASSERT_TRUE(f.Seal(-1, 0644, SealFlush::Later, notes));
      // A file system whose one flush does not stand for each file's own flushed it at once.
      if (!f.FlushOwed()) GTEST_SKIP() << "this file system takes no flush of many files at once";
      if (group.size() < together) group.push_back(&f);
    }
    CAtomicFile::FlushTogether(group);
    for (size_t k = 0; k < files.size(); ++k) {
      const std::string name = "f" + std::to_string(k);
      const bool flushed = k < together;
      EXPECT_EQ(files[k]->FlushOwed(), !flushed) << name;
      errno = 0;
      EXPECT_EQ(files[k]->Place(name, -1, false, nullptr), flushed) << name;
      if (!flushed) {
        EXPECT_EQ(errno, EIO) << name;
      }
      EXPECT_EQ(ReadFile(dir / name), flushed ? "new" : "old") << name;
    }
    // A refused file leaves nothing behind.
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_EQ(entry.path().filename().string().rfind("f", 0), 0u) << entry.path();
  }
}

// The fsync after a group's syncfs is left out only where the syncfs flushed the disk's cache
// itself: the mount table's type (read here by findmnt) must be ext3 or ext4, or the folder a
// tmpfs. A wrong field of the table read would leave it out on a file system that needs it.
TEST(AtomicFile, TheFlushAfterASyncfsIsLeftOutOnlyWhereTheSyncfsFlushedTheCache) {
  TempDir dir;
  std::vector<std::string> folders = {dir.path(), "/dev/shm", "/proc", "/"};
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    qm::os::CFd fd = qm::os::OpenPath(folder, O_RDONLY | O_DIRECTORY);
    if (!fd) continue;
    int status = 0;
    std::string type = qm::test::Shell("findmnt -n -o FSTYPE --target " + qm::test::Quoted(folder), &status);
    if (status != 0) GTEST_SKIP() << "findmnt cannot tell the file system of " << folder;
    while (!type.empty() && (type.back() == '\n' || type.back() == ' ')) type.pop_back();
    // A folder mounted over lists every mount beneath it too; the last is the one it shows.
    type = type.substr(type.find_last_of('\n') + 1);
    const bool expected = type == "ext4" || type == "ext3" || type == "tmpfs";
    EXPECT_EQ(qm::os::SyncfsFlushesDiskCache(fd.Get()), expected) << type;
    // Asked again, the kept answer is the same.
    EXPECT_EQ(qm::os::SyncfsFlushesDiskCache(fd.Get()), expected) << type;
  }
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_FALSE(qm::os::SyncfsFlushesDiskCache(ends[0]));
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_FALSE(qm::os::SyncfsFlushesDiskCache(-1));
}

}  // namespace

namespace {

// Kept holes never change a byte: random pieces of data and of zeros, of random lengths that
// meet the blocks anywhere, give the same file.
TEST(AtomicFile, KeptHolesGiveTheSameBytes) {
  std::mt19937 rng(13);
  TempDir dir;
  qm::os::CFd folder = qm::os::OpenPath(dir.path(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(folder);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string whole;
    CAtomicFile f;
    ASSERT_TRUE(f.Create(folder.Get(), "tmp.vek"));
    f.KeepHoles();
    for (int k = 0, n = 1 + static_cast<int>(rng() % 12); k < n; ++k) {
      const size_t length = rng() % 3 == 0 ? rng() % 10 : rng() % 40000;
      std::string piece(length, '\0');
      if (rng() % 2) {
        for (char& c : piece) c = static_cast<char>(rng() % 3 == 0 ? 0 : 'a' + rng() % 26);
      }
      ASSERT_TRUE(f.Write(piece.data(), piece.size()));
      whole += piece;
    }
    qm::os::CCommitNotes notes;
    ASSERT_TRUE(f.Commit("f", -1, 0644, false, false, nullptr, notes));
    EXPECT_TRUE(ReadFile(dir / "f") == whole) << whole.size() << " bytes";
  }
}

}  // namespace
