#include "settings/parameter_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/dir_ops.h"
#include "platform/posix.h"

namespace qm {

size_t CMemorySource::Read(void* to, size_t count) {
  size_t n = std::min(count, size - position);
  if (n) std::memcpy(to, data + position, n);
  position += n;
  return n;
}

CFileSource::CFileSource(int file) : fd(file) {
  struct stat st;
  const int64_t offset = qm::os::Seek(fd, 0, SEEK_CUR);
  if (qm::os::StatOpen(fd, st) && S_ISREG(st.st_mode) && offset >= 0 && st.st_size > offset) {
    remaining = static_cast<uint64_t>(st.st_size - offset);
  }
}

size_t CFileSource::Read(void* to, size_t count) {
  if (count > remaining) count = static_cast<size_t>(remaining);
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(to);
  while (done < count) {
    long n = qm::os::Read(fd, out + done, count - done);
    if (n <= 0) {
      remaining = 0;  // the file shrank or failed: nothing more comes from it
      break;
    }
    done += static_cast<size_t>(n);
  }
  remaining -= std::min<uint64_t>(remaining, done);
  return done;
}


namespace {

enum class RecordResult { Taken, NoTarget, KindDiffers, LengthDiffers, Short };

// Raw values are stored little-endian; on a big-endian machine the bytes of a number turn.
void ToFileOrder(uint8_t* bytes, size_t size) {
  if constexpr (std::endian::native == std::endian::big) {
    if (size == 2 || size == 4 || size == 8) std::reverse(bytes, bytes + size);
  }
}

void PutU32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A length or count field: 0 when the file ends before its four bytes.
uint32_t GetU32(qm::IByteSource& file) {
  uint8_t b[4] = {0, 0, 0, 0};
  if (file.Read(b, 4) != 4) return 0;
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

// length characters as a zero-terminated text; false (nothing read) when the file cannot hold
// them, so a huge length never becomes a huge allocation.
bool GetText(qm::IByteSource& file, uint64_t length, std::string& text) {
  if (length > file.Remaining()) return false;
  std::string bytes(static_cast<size_t>(length), '\0');
  if (file.Read(bytes.data(), bytes.size()) != bytes.size()) return false;
  text.assign(bytes.c_str());
  return true;
}

RecordResult ReadRecord(qm::IByteSource& file, CPresetVar& preset) {
  if (!preset.target) return RecordResult::NoTarget;
  uint8_t kind = 0;
  if (file.Read(&kind, 1) != 1) return RecordResult::Short;
  // A raw variable is never filled from a text record or the reverse.
  if (kind != preset.kind) return RecordResult::KindDiffers;
  uint32_t length = GetU32(file);
  if (preset.kind == kPresetRaw) {
    if (preset.size <= 0 || length != static_cast<uint32_t>(preset.size)) return RecordResult::LengthDiffers;
    std::vector<uint8_t> value(length);
    if (file.Read(value.data(), value.size()) != value.size()) return RecordResult::Short;
    ToFileOrder(value.data(), value.size());
    std::memcpy(preset.target, value.data(), value.size());
  } else {
    std::string text;
    if (length > 0 && !GetText(file, length, text)) return RecordResult::Short;
    *static_cast<std::string*>(preset.target) = text;
  }
  int32_t labelLength = static_cast<int32_t>(GetU32(file));
  std::string label;
  if (labelLength > 0 && !GetText(file, static_cast<uint64_t>(labelLength), label)) return RecordResult::Short;
  preset.label.Assign(label);
  return RecordResult::Taken;
}

}  // namespace

std::string PresetBytes(const CSettingsPages& pages) {
  std::string out;
  for (CSettingsPage* page : pages) {
    if (!page || page->presets.n <= 0) continue;
    PutU32(out, static_cast<uint32_t>(page->presets.n));
    for (auto* p = page->presets.first; p; p = p->next) {
      const CPresetVar& v = p->element;
      if (!v.target) continue;
      out.push_back(static_cast<char>(v.kind));
      if (v.kind == kPresetRaw) {
        size_t size = v.size > 0 ? static_cast<size_t>(v.size) : 0;
        PutU32(out, static_cast<uint32_t>(size));
        std::vector<uint8_t> value(size);
        if (size) std::memcpy(value.data(), v.target, size);
        ToFileOrder(value.data(), size);
        out.append(reinterpret_cast<const char*>(value.data()), size);
      } else {
        const std::string& text = *static_cast<const std::string*>(v.target);
        PutU32(out, static_cast<uint32_t>(text.size()));
        out += text;
      }
      PutU32(out, static_cast<uint32_t>(v.label.Length()));
      out += v.label.c_str();
    }
  }
  return out;
}

bool SavePresets(int fd, const CSettingsPages& pages) { std::string bytes = PresetBytes(pages);
  return qm::os::WriteAll(fd, bytes.data(), bytes.size()); }

bool LoadPresets(qm::IByteSource& file, const CSettingsPages& pages) {
  // A record the file does not hold whole ends the loading: what follows it is not a record.
  bool ended = false;
  for (CSettingsPage* page : pages) {
    if (!page) continue;
    if (page->presets.n > 0 && !ended) {
      uint32_t count = GetU32(file);
      if (count == static_cast<uint32_t>(page->presets.n)) {
        for (auto* p = page->presets.first; p; p = p->next) {
          RecordResult r = ReadRecord(file, p->element);
          if (r == RecordResult::Short) ended = true;
          if (r == RecordResult::KindDiffers || r == RecordResult::Short) break;
        }
      }
    }
    page->ShowValues();
  }
  return true;
}

bool SaveParameterFile(const std::string& path, const CSettingsPages& pages) {
  // Saved like a content: a new file beside the old one, flushed, and renamed over it, so that a
  // failed save (a full disk, a size limit) leaves the old settings whole. A link is followed to
  // the file it names, which stays a link.
  std::string target = path;
  struct stat st;
  bool exists = qm::os::StatPath(target, st);
  if (exists && S_ISLNK(st.st_mode)) {
    std::string resolved;
    if (!qm::os::ResolvedPath(target, resolved)) return false;
    target = resolved;
    exists = qm::os::StatPath(target, st);
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO would block the save, a device or a folder cannot hold it.
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  std::string name;
  qm::os::CFd dir = qm::os::OpenParent(target, qm::os::kFollowAll, name);
  if (!dir) return false;
  qm::os::CFd old;
  if (exists) {
    old = qm::os::OpenAt(dir.Get(), name, O_RDONLY | O_NONBLOCK);
    if (!old) return false;
    // The rename would replace a file its owner made read-only, which only the folder's rights
    // allow: a file that cannot be opened for writing is left alone (errno says why).
    if (!qm::os::OpenAt(dir.Get(), name, O_WRONLY | O_NONBLOCK)) return false;
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  qm::os::CAtomicFile file;
  if (!file.Create(dir.Get(), "quillmendtmp.vek")) return false;
  std::string bytes = PresetBytes(pages);
  if (!file.Write(bytes.data(), bytes.size())) return false;
  qm::os::CCommitNotes notes;
  return file.Commit(name, old ? old.Get() : -1, 0666 & ~mask, true, false, nullptr, notes);
}

std::string ReadParameterBytes(const std::string& path, std::string& bytes) {
  bytes.clear();
  qm::os::CFd fd = qm::os::OpenPath(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (!fd) return std::strerror(errno);
  struct stat st;
  if (!qm::os::StatOpen(fd.Get(), st)) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  // Every record is a few bytes and a label: a file past this is no parameter file, and is not
  // taken into memory whole.
  constexpr size_t kLargest = 16u << 20;
  char block[65536];
  for (;;) {
    const long n = qm::os::Read(fd.Get(), block, sizeof block);
    if (n < 0) return std::strerror(errno);
    if (n == 0) return std::string();
    bytes.append(block, static_cast<size_t>(n));
    if (bytes.size() > kLargest) return std::strerror(EFBIG);
  }
}

bool LoadParameterFile(const std::string& path, const CSettingsPages& pages) {
  // Read whole first: a read that fails halfway must not leave some variables loaded and the
  // rest as they were.
  std::string bytes;
  if (!ReadParameterBytes(path, bytes).empty()) return false;
  qm::CMemorySource source(bytes.data(), bytes.size());
  LoadPresets(source, pages);
  return true;
}

}  // namespace qm
