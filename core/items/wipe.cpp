#include "items/wipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "foundation/frontend.h"
#include "foundation/path.h"
#include "foundation/replaceable.h"
#include "items/entry.h"
#include "platform/dir_ops.h"
#include "platform/posix.h"

namespace qm {
namespace {

constexpr size_t kWipeBlock = 65536;
constexpr int kBlocksPerPump = 20;

// An entry to wipe, reached through its opened folder: nothing below the trusted part of its
// path is resolved through a link, and every step after the check acts on the same folder.
struct CWipeTarget {
  os::CFd dir;
  std::string name;
  std::string prefix;  // the path's folder part, for the trace
};

bool OpenTarget(const std::string& path, size_t trusted, CWipeTarget& target) {
  target.dir = os::OpenParent(path, trusted, target.name);
  target.prefix = DirectoryPrefix(WithoutTrailingSlashes(path));
  return target.dir.Valid();
}

// Renames the entry at random passes times (a refused rename keeps the name it has) and returns
// the name it ends with.
std::string RenameAtRandom(CWipeTarget& target, int passes, CWipeTrace* trace) {
  std::string current = target.name;
  for (int i = 0; i < passes; ++i) {
    std::string next = RandomNameFor(current);
    if (next == current) continue;
    if (os::RenameAtNoReplace(target.dir.Get(), current, target.dir.Get(), next)) {
      current = next;
      if (trace) trace->renames.push_back(target.prefix + next);
    }
  }
  return current;
}

// Removes the entry under its random name; when that fails, it gets its own name back rather
// than staying behind under a name the user never gave it.
bool RemoveOrRestore(CWipeTarget& target, const std::string& current, bool folder) {
  if (os::UnlinkAt(target.dir.Get(), current, folder)) return true;
  int saved = errno;
  if (current != target.name) os::RenameAtNoReplace(target.dir.Get(), current, target.dir.Get(), target.name);
  errno = saved;
  return false;
}

}  // namespace

int RandomInRange(int a, int b) {
  double r = static_cast<double>(os::Random()) / static_cast<double>(os::kRandomMax);
  return a + static_cast<int>(r * (static_cast<double>(b) - static_cast<double>(a) + 0.99999999999));
}

bool RandomizeChars(std::string& text, int a, int b, int from, int to) {
  if (text.empty()) return false;
  if (from < 0) from = 0;
  if (to < 0) to = 0;
  int last = static_cast<int>(text.size()) - 1;
  if (to > last) to = last;
  if (from > to) return false;
  for (int i = from; i <= to; ++i) text[static_cast<size_t>(i)] = static_cast<char>(a == b ? a : RandomInRange(a, b));
  return true;
}

bool RandomizeChars(CTextBuffer& text, int a, int b, int from, int to) {
  if (text.IsEmpty()) return false;
  std::string s = text.str();
  if (!RandomizeChars(s, a, b, from, to)) return false;
  text.Assign(s);
  return true;
}

std::string SetBaseName(const std::string& path, const std::string& name, bool dropExtension) {
  std::string bare = WithoutTrailingSlashes(path);
  CPathParts parts;
  if (!SplitPath(bare, parts)) return bare;
  std::string result = qm::DirectoryPrefix(bare) + name;
  if (!dropExtension && !parts.extension.empty()) result += "." + parts.extension;
  return result;
}

std::string SetExtension(const std::string& path, const std::string& extension) {
  std::string bare = WithoutTrailingSlashes(path);
  CPathParts parts;
  if (!SplitPath(bare, parts)) return bare;
  if (!parts.extension.empty()) {
    std::string result = qm::DirectoryPrefix(bare) + parts.baseName;
    if (!extension.empty()) result += "." + extension;
    return result;
  }
  return extension.empty() ? bare : bare + "." + extension;
}

std::string RandomNameFor(const std::string& path) {
  CPathParts parts;
  if (!SplitPath(WithoutTrailingSlashes(path), parts)) return path;
  std::string base = parts.baseName;
  std::string ext = parts.extension;
  RandomizeChars(base, 'A', 'Z', 0, static_cast<int>(base.size()) - 1);
  RandomizeChars(ext, 'A', 'Z', 0, static_cast<int>(ext.size()) - 1);
  return SetExtension(SetBaseName(path, base, false), ext);
}

namespace {

// The wipes of one entry whose folder is open: each public wipe opens it once and calls one.
bool WipeFileAt(CWipeTarget& target, int passes, CWipeTrace* trace, bool allNamesListed) {
  if (!IsReplaceable(target.dir.Get(), target.name, true)) return false;
  // O_NOFOLLOW: should the entry be a link, nothing is written through it.
  os::CFd file = os::OpenAt(target.dir.Get(), target.name, O_RDONLY | O_NONBLOCK);
  if (!file) return false;
  struct stat st;
  if (!os::StatOpen(file.Get(), st) || !S_ISREG(st.st_mode)) return false;
  // The bytes of a file with other names belong to those names too. When every name is being
  // wiped, the others just go and the last one is overwritten; otherwise overwriting would
  // destroy files that were never listed, and removing only this name would destroy nothing.
  if (st.st_nlink > 1) {
    if (!allNamesListed) {
      errno = EMLINK;
      return false;
    }
    file.Reset();
    std::string current = RenameAtRandom(target, passes, trace);
    return RemoveOrRestore(target, current, false);
  }
  // A read-only file is made writable, since it is overwritten; through its descriptor, so the
  // change reaches this file and no other.
  if (!os::MayAccessAt(target.dir.Get(), target.name, W_OK)) {
    if (!os::ChangeMode(file.Get(), (st.st_mode | S_IWUSR) & 07777)) return false;
  }
  os::CFd writable = os::OpenAt(target.dir.Get(), target.name, O_WRONLY | O_NONBLOCK);
  struct stat again;
  if (!writable || !os::StatOpen(writable.Get(), again) || again.st_dev != st.st_dev || again.st_ino != st.st_ino)
    return false;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  std::vector<unsigned char> block(kWipeBlock);
  for (int pass = 0; pass < passes; ++pass) {
    if (os::Seek(writable.Get(), 0, SEEK_SET) != 0) return false;
    uint64_t written = 0;
    int blocks = 0;
    while (written < size) {
      size_t chunk = size - written < kWipeBlock ? static_cast<size_t>(size - written) : kWipeBlock;
      for (size_t i = 0; i < chunk; ++i) block[i] = static_cast<unsigned char>(RandomInRange(0, 255));
      // A failed write ends the pass short of the end: the file is not destroyed, so it is not
      // counted as wiped.
      if (!os::WriteAll(writable.Get(), block.data(), chunk)) return false;
      if (trace) trace->writes.push_back(chunk);
      written += chunk;
      if (++blocks % kBlocksPerPump == 0) PumpMessage();
    }
    // An overwrite that sits in the page cache destroys nothing.
    if (size > 0 && !os::SyncFile(writable.Get())) return false;
  }
  if (!writable.Close()) return false;
  file.Reset();
  std::string current = RenameAtRandom(target, passes, trace);
  return RemoveOrRestore(target, current, false);
}

bool WipeEmptyDirAt(CWipeTarget& target, int renames, CWipeTrace* trace) {
  os::CFd dir = os::OpenAt(target.dir.Get(), target.name, O_RDONLY | O_DIRECTORY);
  if (!dir) return false;
  // Renamed only once it is known to be empty: a folder whose listing fails stays where it is.
  std::vector<os::DirEntry> entries;
  if (!os::ListFolder(dir.Get(), entries) || !entries.empty()) return false;
  dir.Reset();
  if (!IsReplaceable(target.dir.Get(), target.name, true)) return false;
  std::string current = RenameAtRandom(target, renames, trace);
  return RemoveOrRestore(target, current, true);
}

bool WipeLinkEntryAt(CWipeTarget& target, int renames, CWipeTrace* trace) {
  CEntryInfo info = GetEntryInfoAt(target.dir.Get(), target.name);
  if (info.kind == 0 || info.regular || (info.kind == 2 && !info.link)) return false;
  if (!IsReplaceable(target.dir.Get(), target.name, true)) return false;
  std::string current = RenameAtRandom(target, renames, trace);
  return RemoveOrRestore(target, current, false);
}

}  // namespace

bool WipeFile(const std::string& path, int passes, CWipeTrace* trace, size_t trusted, bool allNamesListed) {
  CWipeTarget target;
  return OpenTarget(path, trusted, target) && WipeFileAt(target, passes, trace, allNamesListed);
}

bool WipeEmptyDir(const std::string& path, int renames, CWipeTrace* trace, size_t trusted) {
  CWipeTarget target;
  return OpenTarget(path, trusted, target) && WipeEmptyDirAt(target, renames, trace);
}

bool WipeLinkEntry(const std::string& path, int renames, CWipeTrace* trace, size_t trusted) {
  CWipeTarget target;
  return OpenTarget(path, trusted, target) && WipeLinkEntryAt(target, renames, trace);
}

bool WipeEntry(const std::string& path, CWipeTrace* trace, size_t trusted, bool allNamesListed) {
  CWipeTarget target;
  if (!OpenTarget(path, trusted, target)) return false;
  CEntryInfo info = GetEntryInfoAt(target.dir.Get(), target.name);
  if (info.kind == 0) return false;
  if (info.link || (info.kind == 1 && !info.regular)) return WipeLinkEntryAt(target, 1, trace);
  if (info.kind == 1) return WipeFileAt(target, 1, trace, allNamesListed);
  return WipeEmptyDirAt(target, 1, trace);
}

void WaitPumping(unsigned ms) {
  PumpMessage();
  if (ms == 0) return;
  uint32_t end = os::TickMs() + ms;
  // Compared as a signed distance, so a tick counter that wraps meanwhile ends the wait on time.
  while (static_cast<int32_t>(os::TickMs() - end) < 0) {
    os::SleepMs(1);
    PumpMessage();
  }
}

void SeedRandomAtStart() {
  os::SeedRandom(static_cast<unsigned>(std::time(nullptr)));
  for (int i = 0; i < 5; ++i) os::Random();
}

}  // namespace qm
