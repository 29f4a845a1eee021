#include "engine/temp_output.h"

#include <cerrno>
#include <memory>

#include "engine/run.h"
#include "platform/posix.h"

namespace qm {

void CTempOutput::SetFailed() {
  if (!failed) error = errno ? errno : EIO;
  failed = true;
}

bool CTempOutput::Create(int dir) {
  Discard();
  failed = false;
  error = 0;
  open = file.Create(dir, kTempFileName);
  if (!open) SetFailed();
  return open;
}

bool CTempOutput::WriteAll(const char* bytes, size_t length) {
  if (encoder) {
    encoded.clear();
    if (!encoder->Encode(bytes, length, encoded)) return false;
    bytes = encoded.data();
    length = encoded.size();
  }
  if (!file.Write(bytes, length)) return false;
  if (hasher) hasher->Update(bytes, length);
  return true;
}

std::string CTempOutput::WrittenHash(uint64_t& bytes) {
  bytes = hasher ? hasher->Bytes() : 0;
  std::string hash = hasher && !failed ? hasher->Finish() : std::string();
  hasher.reset();
  return hash;
}

bool CTempOutput::Flush() {
  if (failed || !open) return false;
  if (!pending.empty()) {
    if (!WriteAll(pending.data(), pending.size())) SetFailed();
    pending.clear();
  }
  return !failed;
}

void CTempOutput::Append(const char* bytes, size_t length) {
  if (failed || !open || length == 0) return;
  if (length >= kFlushAt) {
    // A long unchanged stretch goes straight out instead of through the pending block.
    if (Flush() && !WriteAll(bytes, length)) SetFailed();
    return;
  }
  pending.append(bytes, length);
  if (pending.size() >= kFlushAt) Flush();
}

void CTempOutput::AppendFromFile(int source, uint64_t length) {
  if (failed || !open) return;
  if (!Flush()) return;
  constexpr size_t kBlock = 256 * 1024;
  std::unique_ptr<char[]> block(new char[kBlock]);
  uint64_t offset = 0;
  while (offset < length) {
    size_t want = length - offset < kBlock ? static_cast<size_t>(length - offset) : kBlock;
    long r = os::ReadAt(source, block.get(), want, offset);
    if (r == 0) errno = EIO;  // the file shrank under the run
    if (r <= 0 || !WriteAll(block.get(), static_cast<size_t>(r))) {
      SetFailed();
      return;
    }
    offset += static_cast<uint64_t>(r);
  }
}

bool CTempOutput::Finish() {
  if (!Flush()) return false;
  if (encoder) {
    // The mark even when nothing is left of the text; a character cut off at the end fails.
    if (!WriteAll("", 0)) SetFailed();
    if (!failed && !encoder->Finish()) {
      errno = EILSEQ;
      SetFailed();
    }
  }
  return !failed;
}

bool CTempOutput::Seal(int originalFd, const struct stat& before, os::SealFlush flush, os::CCommitNotes& notes,
                       os::ICommitGuard* guard) {
  // The block of pending bytes is not needed any more; a sealed file may wait a while for its
  // place, and its memory counts against the run's bound.
  std::string().swap(pending);
  if (failed || !open) return false;
  if (!file.Seal(originalFd, before.st_mode, flush, notes, guard)) {
    SetFailed();
    open = false;
    return false;
  }
  return true;
}

bool CTempOutput::Place(const std::string& target, int originalFd, const struct stat& before,
                        os::ICommitGuard* guard) {
  if (failed || !open) return false;
  if (!file.Place(target, originalFd, true, &before, guard)) {
    SetFailed();
    open = false;
    return false;
  }
  open = false;
  return true;
}

void CTempOutput::FlushTogether(const std::vector<CTempOutput*>& outputs) {
  std::vector<os::CAtomicFile*> files;
  files.reserve(outputs.size());
  for (CTempOutput* o : outputs)
    if (o->FlushOwed()) files.push_back(&o->file);
  os::CAtomicFile::FlushTogether(files);
}

void CTempOutput::Discard() {
  file.Discard();
  open = false;
  std::string().swap(pending);
  encoder.reset();
  hasher.reset();
}

}  // namespace qm
