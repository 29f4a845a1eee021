/*
 * Slides a buffer over a byte source so that long content can be read piece by piece. After
 * Allocate, Start binds a source, Fill appends until the buffer is full or the source ends,
 * Advance drops bytes from the front and Grow enlarges the room. Between calls, base is the source
 * offset of data[0].
 */
#include "engine/chunk_window.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/posix.h"

namespace qm {

ssize_t CFdSource::Read(char* into, size_t room) { return os::Read(fd, into, room); }

bool CChunkWindow::Allocate(size_t size, size_t maximum) {
  own.reset(new (std::nothrow) char[size + 1]);
  if (!own) return false;
  own[0] = 0;
  ownCapacity = size;
  maxCapacity = std::max(size, maximum);
  Start(nullptr, 0);
  return true;
}

void CChunkWindow::Release() {
  own.reset();
  grown.reset();
  data = nullptr;
  ownCapacity = capacity = length = 0;
  base = given = 0;
  eof = true;
}

void CChunkWindow::Start(IChunkSource* from, size_t working, uint64_t at) {
  grown.reset();
  data = own.get();
  capacity = ownCapacity;
  if (capacity < working) {
    // A buffer that the kept look-behind would fill could not advance: raised, silently.
    grown.reset(new (std::nothrow) char[working + 1]);
    // If this allocation fails, the window works on in its own buffer at the smaller capacity.
    if (grown) {
      data = grown.get();
      capacity = working;
    }
  }
  base = given = at;
  length = 0;
  source = from;
  eof = source == nullptr;
  readError = 0;
  if (data) data[0] = 0;
  Check();
}

void CChunkWindow::Fill() {
  while (!eof && length < capacity) {
    ssize_t r = source->Read(data + length, capacity - length);
    // A failed read also sets eof; the bytes already read stay, and readError tells it from a true
    // end.
    if (r < 0) readError = errno ? errno : EIO;
    if (r <= 0) {
      eof = true;
      break;
    }
    length += static_cast<size_t>(r);
    given += static_cast<uint64_t>(r);
  }
  if (data) data[length] = 0;
  Check();
}

void CChunkWindow::Advance(size_t keepFrom) {
  assert(keepFrom <= length);
  // The ranges may overlap, hence memmove. With base 100, length 50 and keepFrom 30, base becomes
  // 130 and length 20; given stays 150.
  std::memmove(data, data + keepFrom, length - keepFrom);
  base += keepFrom;
  length -= keepFrom;
  data[length] = 0;
  Check();
}

CChunkWindow::Growth CChunkWindow::Grow() {
  // Testing against half the maximum keeps the doubling from overflowing: 64 with a maximum of 100
  // gives 100.
  const size_t bigger = capacity >= maxCapacity / 2 ? maxCapacity : capacity * 2;
  if (bigger <= capacity) return Growth::AtMaximum;
  std::unique_ptr<char[]> larger(new (std::nothrow) char[bigger + 1]);
  if (!larger) return Growth::OutOfMemory;
  // Copied before the move below, which frees any earlier grown buffer that data points to.
  std::memcpy(larger.get(), data, length + 1);
  grown = std::move(larger);
  data = grown.get();
  capacity = bigger;
  Check();
  return Growth::Grown;
}

bool CChunkWindow::Holds() const {
  return length <= capacity && (!data || data[length] == 0) && base + length == given &&
         (data == own.get() || data == grown.get());
}

void CChunkWindow::Check() const { assert(Holds()); }

}  // namespace qm
