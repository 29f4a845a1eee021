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
#include "platform/posix.h"

namespace qm {
namespace {

constexpr size_t kWipeBlock = 65536;
constexpr int kBlocksPerPump = 20;
constexpr unsigned kProbeWaitMs = 200;

std::string WithoutTrailingSlashes(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Renames the entry at random passes times (a refused rename keeps the name it has) and returns
// the name it ends with.
std::string RenameAtRandom(const std::string& path, int passes, CWipeTrace* trace) {
  std::string current = WithoutTrailingSlashes(path);
  for (int i = 0; i < passes; ++i) {
    std::string next = RandomNameFor(current);
    if (next == current) continue;
    if (os::RenameNoReplace(current, next)) {
      current = next;
      if (trace) trace->renames.push_back(next);
    }
  }
  return current;
}

class CFd {
 public:
  explicit CFd(int fd) : fd(fd) {}
  ~CFd() { Close(); }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int Get() const { return fd; }
  bool Close() {
    if (fd < 0) return true;
    int r = ::close(fd);
    fd = -1;
    return r == 0;
  }

 private:
  int fd;
};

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

std::string SetBaseName(const std::string& given, const std::string& name, bool dropExtension) {
  std::string path = WithoutTrailingSlashes(given);
  CPathParts parts;
  if (!SplitPath(path, parts)) return path;
  std::string result = ::DirectoryPrefix(path) + name;
  if (!dropExtension && !parts.extension.empty()) result += "." + parts.extension;
  return result;
}

std::string SetExtension(const std::string& given, const std::string& extension) {
  std::string path = WithoutTrailingSlashes(given);
  CPathParts parts;
  if (!SplitPath(path, parts)) return path;
  if (!parts.extension.empty()) {
    std::string result = ::DirectoryPrefix(path) + parts.baseName;
    if (!extension.empty()) result += "." + extension;
    return result;
  }
  return extension.empty() ? path : path + "." + extension;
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

bool WipeFile(const std::string& path, int passes, CWipeTrace* trace) {
  CEntryInfo info = GetEntryInfo(path);
  if (info.kind != 1 || info.link || !info.regular) return false;
  if (!IsReplaceable(path, false, kProbeWaitMs)) return false;
  // O_NOFOLLOW: should the entry have been swapped for a link since the probe, nothing is
  // written through it.
  CFd file(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (file.Get() < 0) return false;
  struct stat st;
  if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  std::vector<unsigned char> block(kWipeBlock);
  for (int pass = 0; pass < passes; ++pass) {
    if (::lseek(file.Get(), 0, SEEK_SET) != 0) return false;
    uint64_t written = 0;
    int blocks = 0;
    while (written < size) {
      size_t chunk = size - written < kWipeBlock ? static_cast<size_t>(size - written) : kWipeBlock;
      for (size_t i = 0; i < chunk; ++i) block[i] = static_cast<unsigned char>(RandomInRange(0, 255));
      // A failed write ends the pass short of the end: the file is not destroyed, so it is not
      // counted as wiped.
      if (!os::WriteAll(file.Get(), block.data(), chunk)) return false;
      if (trace) trace->writes.push_back(chunk);
      written += chunk;
      if (++blocks % kBlocksPerPump == 0) PumpMessage();
    }
    // An overwrite that sits in the page cache destroys nothing.
    if (size > 0 && ::fsync(file.Get()) != 0) return false;
  }
  if (!file.Close()) return false;
  std::string current = RenameAtRandom(path, passes, trace);
  return ::unlink(current.c_str()) == 0;
}

bool WipeEmptyDir(const std::string& path, int renames, CWipeTrace* trace) {
  CEntryInfo info = GetEntryInfo(path);
  if (info.kind != 2 || info.link) return false;
  std::vector<std::string> names;
  if (!os::ListDirectory(path, names) || !names.empty()) return false;
  if (!IsReplaceable(path, true, kProbeWaitMs)) return false;
  std::string current = RenameAtRandom(path, renames, trace);
  return ::rmdir(current.c_str()) == 0;
}

bool WipeLinkEntry(const std::string& path, int renames, CWipeTrace* trace) {
  CEntryInfo info = GetEntryInfo(path);
  if (info.kind == 0 || info.regular || (info.kind == 2 && !info.link)) return false;
  std::string current = RenameAtRandom(path, renames, trace);
  return ::unlink(current.c_str()) == 0;
}

bool WipeEntry(const std::string& path, CWipeTrace* trace) {
  CEntryInfo info = GetEntryInfo(path);
  if (info.kind == 0) return false;
  if (info.link || (info.kind == 1 && !info.regular)) return WipeLinkEntry(path, 1, trace);
  if (info.kind == 1) return WipeFile(path, 1, trace);
  return WipeEmptyDir(path, 1, trace);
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
