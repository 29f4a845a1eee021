#include "engine/file_keys.h"

#include <utility>

namespace qm {

void CFileKeys::Clear() {
  devices = {};
  lastDevice = 0;
  reserved = 0;
}

void CFileKeys::Reserve(size_t count) { reserved = count; }

size_t CFileKeys::Home(const CDevice& device, uint64_t ino) {
  // The files of a folder mostly have neighbouring inodes, and the run meets them one after the
  // other: eight neighbours share a home line of the array (64 bytes, one cache line), and the
  // multiply spreads the lines over the array. Each look then seldom misses the cache.
  const uint64_t line = (ino >> 3) * 0x9E3779B97F4A7C15ull;
  return ((static_cast<size_t>(line >> 32) << 3) | static_cast<size_t>(ino & 7)) & (device.inodes.size() - 1);
}

void CFileKeys::Grow(CDevice& device, size_t slotCount) {
  std::vector<uint64_t> old(slotCount, kFree);
  old.swap(device.inodes);
  const size_t mask = device.inodes.size() - 1;
  for (const uint64_t ino : old) {
    if (ino == kFree) continue;
    size_t i = Home(device, ino);
    while (device.inodes[i] != kFree) i = (i + 1) & mask;
    device.inodes[i] = ino;
  }
}

CFileKeys::CDevice& CFileKeys::DeviceOf(uint64_t dev) {
  if (lastDevice < devices.size() && devices[lastDevice].dev == dev) return devices[lastDevice];
  for (size_t i = 0; i < devices.size(); ++i) {
    if (devices[i].dev == dev) return devices[lastDevice = i];
  }
  CDevice device;
  device.dev = dev;
  if (devices.empty() && reserved > 0) {
    size_t want = 16;
    while (want / 4 * 3 <= reserved) want *= 2;
    Grow(device, want);
  }
  devices.push_back(std::move(device));
  lastDevice = devices.size() - 1;
  return devices.back();
}

bool CFileKeys::Insert(uint64_t dev, uint64_t ino) {
  CDevice& device = DeviceOf(dev);
  if (ino == kFree) {
    const bool fresh = !device.holdsFreeKey;
    device.holdsFreeKey = true;
    return fresh;
  }
  if ((device.used + 1) * 4 > device.inodes.size() * 3) Grow(device, device.inodes.empty() ? 16 : device.inodes.size() * 2);
  const size_t mask = device.inodes.size() - 1;
  for (size_t i = Home(device, ino);; i = (i + 1) & mask) {
    uint64_t& slot = device.inodes[i];
    if (slot == ino) return false;
    if (slot == kFree) {
      slot = ino;
      ++device.used;
      return true;
    }
  }
}

}  // namespace qm
