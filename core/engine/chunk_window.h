// The bytes of one file in the read buffer, as a window that slides over the file.
//
// The window holds the file's bytes [Base(), Base() + Length()), read in order from its source.
// What must stay true between any two calls (Holds() says, Check() asserts it):
//   - Length() <= Capacity(), and Data()[Length()] is a NUL, so the bytes always end in one;
//   - Base() + Length() is the number of bytes the source has given: nothing read is lost
//     except what Advance dropped, on purpose, from the front;
//   - the storage is the run's (reused from file to file) unless a long match grew it; a grown
//     one belongs to this file only and goes at the next Start.
// File offsets (uint64_t) and indices into the window (size_t) keep different names: base for
// the one, at/from/keepFrom for the other.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qm {

// Where a window's bytes come from: a file's descriptor, or in the tests a text.
class IChunkSource {
 public:
  virtual ~IChunkSource() = default;
  // Up to room bytes into into: their number, 0 at the end, -1 with errno on an error.
  virtual ssize_t Read(char* into, size_t room) = 0;
};

// An open descriptor read with read(2) (interrupted reads are retried).
class CFdSource : public IChunkSource {
 public:
  explicit CFdSource(int descriptor) : fd(descriptor) {}
  ssize_t Read(char* into, size_t room) override;

 private:
  int fd;
};

class CChunkWindow {
 public:
  // The storage of size bytes (and the NUL after them) that every file starts with; a long
  // match may grow a file's window up to maximum. False when the memory is not there.
  bool Allocate(size_t size, size_t maximum);
  void Release();
  bool Allocated() const { return own != nullptr; }

  // A new file: empty, at offset at (0, or where the source was positioned to give a part of
  // the file), on the run's storage, read from the source from (null: an empty file). working
  // is the least room a search needs (margin, overlap and one fresh byte): a smaller storage is
  // raised to it for this file.
  void Start(IChunkSource* from, size_t working, uint64_t at = 0);
  // Reads until the window is full or the source ends.
  void Fill();
  // Drops the bytes before keepFrom: the window then begins at Base() + keepFrom.
  void Advance(size_t keepFrom);
  enum class Growth { Grown, AtMaximum, OutOfMemory };
  // Doubles the room (up to the maximum) for a possible match that fills the whole window.
  Growth Grow();

  const char* Data() const { return data; }
  uint64_t Base() const { return base; }
  size_t Length() const { return length; }
  size_t Capacity() const { return capacity; }
  bool Full() const { return length == capacity; }
  // The source has nothing more (its end, or an error that ended it).
  bool AtEnd() const { return eof; }
  bool ReadFailed() const { return readError != 0; }
  int ReadError() const { return readError; }

  // The invariants above hold; Check asserts it after every change (a no-op in a build
  // without assertions, where the tests ask Holds themselves).
  bool Holds() const;
  void Check() const;

 private:
  std::unique_ptr<char[]> own;    // the run's storage
  size_t ownCapacity = 0;
  size_t maxCapacity = 0;
  std::unique_ptr<char[]> grown;  // this file's larger storage, when it needed one
  char* data = nullptr;
  size_t capacity = 0;
  uint64_t base = 0;
  size_t length = 0;
  uint64_t given = 0;  // bytes the source has given for this file
  IChunkSource* source = nullptr;
  bool eof = true;
  int readError = 0;
};

}  // namespace qm
