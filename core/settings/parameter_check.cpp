/*
 * Walks the bytes of a parameter file against the presets of the settings pages and returns the
 * first mismatch as a message, or an empty string when all fits. No preset is changed. For each
 * page with presets the file holds a record count, then per record a kind byte, a length, the
 * value, a label length and the label. The helpers all advance one source, so the reads must keep
 * this order.
 */
#include "settings/parameter_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dir_ops.h"

namespace qm {

namespace {

std::string Number(uint64_t n) { return std::to_string(n); }

// Puts the number together low byte first, whatever the host's byte order: 00 02 00 00 gives 512.
// A short read leaves value untouched.
bool GetU32(qm::IByteSource& file, uint32_t& value) {
  uint8_t b[4];
  if (file.Read(b, 4) != 4) return false;
  value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
          (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

// Passes over count bytes; false when the file holds fewer.
bool Skip(qm::IByteSource& file, uint64_t count) {
  // A length too large for the file is refused before anything is read.
  if (count > file.Remaining()) return false;
  std::vector<uint8_t> scratch(4096);
  while (count > 0) {
    // Goes in steps of at most 4096 bytes: 10000 takes 4096, 4096 and 1808.
    size_t step = count < scratch.size() ? static_cast<size_t>(count) : scratch.size();
    if (file.Read(scratch.data(), step) != step) return false;
    count -= step;
  }
  return true;
}

const char* KindName(uint8_t kind) { return kind == kPresetRaw ? "a number" : "a text"; }

std::string CheckRecords(qm::IByteSource& file, const CSettingsPages& pages) {
  int record = 0;
  // Captures record by reference, so the message names the record reached when it is called.
  auto shortAt = [&record](int expected) {
    return "the file is shorter than its records: it ends inside record " + Number(record) + " of " +
           Number(expected);
  };
  for (CSettingsPage* page : pages) {
    // A page without presets has no record count in the file either.
    if (!page || page->presets.n <= 0) continue;
    const int expected = page->presets.n;
    uint32_t count = 0;
    if (!GetU32(file, count)) {
      return "the file is shorter than its records: it ends before the record count";
    }
    if (count != static_cast<uint32_t>(expected)) {
      return "the file holds " + Number(count) + " records where " + Number(expected) + " are expected";
    }
    // Record numbers in messages start again at 1 on each page.
    record = 0;
    for (auto* p = page->presets.first; p; p = p->next) {
      const CPresetVar& preset = p->element;
      if (!preset.target) continue;  // never stored, never read
      ++record;
      uint8_t kind = 0;
      if (file.Read(&kind, 1) != 1) return shortAt(expected);
      if (kind != kPresetRaw && kind != kPresetText) {
        return "record " + Number(record) + " is of an unknown kind (" + Number(kind) + ")";
      }
      if (kind != preset.kind) {
        return "record " + Number(record) + " holds " + KindName(kind) + " where " + KindName(preset.kind) +
               " is expected";
      }
      uint32_t length = 0;
      if (!GetU32(file, length)) return shortAt(expected);
      // Only a raw value must have exactly its target's size; a text may have any length the file
      // can hold.
      if (preset.kind == kPresetRaw && length != static_cast<uint32_t>(preset.size)) {
        return "record " + Number(record) + " holds " + Number(length) + " bytes where " + Number(preset.size) +
               " are expected";
      }
      if (!Skip(file, length)) return shortAt(expected);
      uint32_t labelLength = 0;
      if (!GetU32(file, labelLength)) return shortAt(expected);
      // The loader reads the label length as signed and skips nothing for a negative one.
      if (static_cast<int32_t>(labelLength) > 0 && !Skip(file, labelLength)) return shortAt(expected);
    }
  }
  if (file.Remaining() > 0) return "the file holds " + Number(file.Remaining()) + " bytes after its records";
  return std::string();
}

}  // namespace

std::string CheckParameterFile(const std::string& path, const CSettingsPages& pages) {
  std::string bytes;
  // An empty problem means the bytes were read; otherwise the reader's message is passed on and
  // nothing is checked.
  if (std::string problem = ReadParameterBytes(path, bytes); !problem.empty()) return problem;
  return CheckParameterBytes(bytes, pages);
}

std::string CheckParameterBytes(const std::string& bytes, const CSettingsPages& pages) {
  qm::CMemorySource source(bytes.data(), bytes.size());
  return CheckRecords(source, pages);
}

}  // namespace qm
