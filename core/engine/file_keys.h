// The files a run has searched, by device and inode: a file reached through a second path (a
// link, "dir/../dir", a hard link) is searched and rewritten once. One insert for every file of
// a long list, on the run's thread, so the keys are hashed, not ordered, and lie in arrays
// (open addressing) rather than a node each. A tree lies mostly on one device: each device has
// an array of inode numbers of its own, which holds a key in 8 bytes, not 16 (on the kernel's
// tree of 78k files that is 1.5 MiB off a search's peak, when the array doubles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm {

class CFileKeys {
 public:
  void Clear();
  // Room for count keys of the first device, before the first insert.
  void Reserve(size_t count);
  bool Insert(uint64_t dev, uint64_t ino);  // false when the key was there already

 private:
  static constexpr uint64_t kFree = UINT64_MAX;  // a slot that holds this holds nothing
  struct CDevice {
    uint64_t dev = 0;
    std::vector<uint64_t> inodes;  // a power of two of inode numbers, or none
    size_t used = 0;
    bool holdsFreeKey = false;  // the inode kFree itself, which no slot can hold
  };
  std::vector<CDevice> devices;  // in the order they were met; few
  size_t lastDevice = 0;         // where the last key's device was: the next key's, mostly
  size_t reserved = 0;
  CDevice& DeviceOf(uint64_t dev);
  static void Grow(CDevice& device, size_t slotCount);
  static size_t Home(const CDevice& device, uint64_t ino);
};

}  // namespace qm
