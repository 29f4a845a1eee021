// The set of files a run has searched answers as an ordered set of (device, inode) would, for
// keys as a walk meets them (inodes near each other, on one device or several), for the keys a
// slot uses as "empty", and across the arrays' growth.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>

#include "engine/file_keys.h"

namespace {

using Key = std::pair<uint64_t, uint64_t>;

struct CKeysCase {
  const char* what;
  int devices;        // how many devices the keys lie on
  uint64_t spread;    // inodes are drawn from base + stride * [0, spread)
  uint64_t stride;
  size_t reserve;     // Reserve's count before the first insert (0: none)
  int inserts;
};

TEST(FileKeysTest, InsertAnswersAsAnOrderedSetWould) {
  const CKeysCase cases[] = {
      {"one device, dense inodes, many repeats", 1, 3000, 1, 0, 20000},
      {"one device, sparse inodes", 1, uint64_t{1} << 40, 1, 0, 20000},
      {"inodes that share their low bits", 1, 30000, 64, 0, 20000},
      {"one device, reserved ahead", 1, 50000, 1, 40000, 20000},
      {"reserved for far fewer than come", 1, 100000, 1, 10, 20000},
      {"three devices, interleaved", 3, 5000, 1, 0, 20000},
      {"many devices", 40, 200, 1, 100, 20000},
  };
  for (const CKeysCase& c : cases) {
    std::mt19937_64 random(7);
    qm::CFileKeys keys;
    std::set<Key> model;
    if (c.reserve) keys.Reserve(c.reserve);
    for (int i = 0; i < c.inserts; ++i) {
      const uint64_t dev = 0x800 + random() % static_cast<uint64_t>(c.devices);
      const uint64_t ino = 1000 + c.stride * (random() % c.spread);
      ASSERT_EQ(keys.Insert(dev, ino), model.insert({dev, ino}).second) << c.what << ", insert " << i;
    }
  }
}

TEST(FileKeysTest, TheKeysThatMarkFreeSlotsAreKeysLikeAnyOther) {
  const uint64_t all = UINT64_MAX;
  const Key sequence[] = {{all, all}, {0, all}, {all, 0}, {0, 0}, {all, all}, {0, all}, {all, 0}, {0, 0}, {5, all}};
  const bool fresh[] = {true, true, true, true, false, false, false, false, true};
  qm::CFileKeys keys;
  for (size_t i = 0; i < std::size(sequence); ++i)
    EXPECT_EQ(keys.Insert(sequence[i].first, sequence[i].second), fresh[i]) << "key " << i;
}

TEST(FileKeysTest, ClearForgetsEveryKeyAndTheReservation) {
  qm::CFileKeys keys;
  keys.Reserve(1000);
  for (uint64_t ino = 0; ino < 100; ++ino) ASSERT_TRUE(keys.Insert(1, ino));
  ASSERT_TRUE(keys.Insert(2, UINT64_MAX));
  keys.Clear();
  for (uint64_t ino = 0; ino < 100; ++ino) EXPECT_TRUE(keys.Insert(1, ino)) << ino;
  EXPECT_TRUE(keys.Insert(2, UINT64_MAX));
  EXPECT_FALSE(keys.Insert(1, 42));
}

}  // namespace
