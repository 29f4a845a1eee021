// The new content of a file on its way to replacing the file, filled in large blocks. The file
// itself is the platform's atomic file: unnamed in the target's folder until it is complete,
// then renamed over the original in one step. Until then the original is never touched.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/utf16_source.h"
#include "journal/content_hash.h"
#include "platform/atomic_file.h"

namespace qm {

class CTempOutput {
 public:
  CTempOutput() = default;
  CTempOutput(const CTempOutput&) = delete;
  CTempOutput& operator=(const CTempOutput&) = delete;

  // Opens the new file in the opened folder dir. False with errno set.
  bool Create(int dir);
  // From now on every byte given (UTF-8) is written as UTF-16 in this order, behind its mark.
  void EncodeAs(Utf16Order order) { encoder = std::make_unique<CUtf16Encoder>(order); }
  // The copy of a file with holes keeps blocks of zeros as holes (see CAtomicFile::KeepHoles).
  void KeepHoles() { file.KeepHoles(); }
  // From now on the bytes written are hashed as they go (the undo journal records the new
  // content's hash, which then needs no second read of the file).
  void HashAsWritten() { hasher = std::make_unique<journal::CContentHasher>(); }
  // After Finish: the hash of every byte written, and how many; empty when none was taken.
  std::string WrittenHash(uint64_t& bytes);
  // Appends bytes; after a failure (or without a file) further appends are dropped.
  void Append(const char* bytes, size_t length);
  // Appends the bytes [0, length) of the open file source.
  void AppendFromFile(int source, uint64_t length);
  // Writes what is pending; false when any write since Create failed (errno of the first).
  bool Finish();
  // Gives the new file the original's metadata and flushes it as flush says (Seal, on any
  // thread), then renames it over target, an entry of the folder given to Create (Place, where
  // the run orders its changes), provided target is still the file before describes. See
  // CAtomicFile::Seal and Place.
  bool Seal(int originalFd, const struct stat& before, os::SealFlush flush, os::CCommitNotes& notes,
            os::ICommitGuard* guard = nullptr);
  bool Place(const std::string& target, int originalFd, const struct stat& before, os::ICommitGuard* guard = nullptr);
  // Sealed with SealFlush::Later: whether the flush is still owed, and the device of the file
  // system it is owed on; FlushTogether pays it for outputs of one device (CAtomicFile's).
  bool FlushOwed() const { return open && !failed && file.FlushOwed(); }
  uint64_t FlushDevice() const { return file.Device(); }
  uint64_t FlushBytes() const { return file.OwedBytes(); }
  int FlushError() const { return file.FlushError(); }
  static void FlushTogether(const std::vector<CTempOutput*>& outputs);
  void Discard();

  int Error() const { return error; }

 private:
  static constexpr size_t kFlushAt = 256 * 1024;
  os::CAtomicFile file;
  bool open = false;
  bool failed = false;
  int error = 0;
  std::string pending;
  std::unique_ptr<CUtf16Encoder> encoder;
  std::unique_ptr<journal::CContentHasher> hasher;
  std::string encoded;
  bool WriteAll(const char* bytes, size_t length);
  bool Flush();
  void SetFailed();
};

}  // namespace qm
