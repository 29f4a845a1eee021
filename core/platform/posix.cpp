/*
 * Wraps the Linux and libc calls used for time, process limits, signals, file reading and writing,
 * and path handling. Most failures come back as false, a negative count, 0 or an empty string,
 * with nothing thrown for them. Read, ReadAt and WriteAll retry interrupted calls, and other
 * functions here build on them. The cached count of unwritten bytes and libc's random state are
 * shared by the whole process, while the signal mask belongs to one thread.
 */
#include "platform/posix.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dir_ops.h"
#include "platform/fd.h"

static_assert(RAND_MAX == qm::os::kRandomMax, "the wipe's random formula assumes glibc's RAND_MAX");

namespace qm::os {

uint32_t TickMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Wraps to 0 after about 49.7 days, so compare ticks only by unsigned subtraction.
  return static_cast<uint32_t>(ms);
}

long OpenFileLimit() {
  struct rlimit limit;
  // An unlimited or unreadable limit becomes 1048576, so callers get a finite number.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1L << 20;
  return static_cast<long>(limit.rlim_cur);
}

void ReserveDescriptors(long count) {
  // F_DUPFD refuses a number at or above the limit, hence the minus one: count 1000 under a limit
  // of 256 gives 255.
  const long highest = std::min(count, OpenFileLimit()) - 1;
  if (highest < 64 || highest > INT_MAX) return;
  CFd source(::open("/", O_PATH | O_CLOEXEC));
  if (!source) return;
  // A copy at the lowest free number from the highest on: the table grows to hold it, and
  // keeps that size once the copy is closed.
  const int high = ::fcntl(source.Get(), F_DUPFD_CLOEXEC, static_cast<int>(highest));
  if (high >= 0) ::close(high);
}

void ReturnFreedMemory() { ::malloc_trim(0); }

namespace {
uint64_t ReadUnwrittenBytes() {
  CFd info(::open("/proc/meminfo", O_RDONLY | O_CLOEXEC));
  if (!info) return 0;
  char text[8192];
  const long got = Read(info.Get(), text, sizeof text - 1);
  if (got <= 0) return 0;
  // strstr and strtoull need the terminator; the read left one byte free for it.
  text[got] = '\0';
  uint64_t kib = 0;
  // The newline ties each match to the start of a line, and the colon keeps "Writeback:" from
  // matching "WritebackTmp:". Dirty 120 kB and Writeback 8 kB add up to 128, returned as 131072
  // bytes.
  for (const char* field : {"\nDirty:", "\nWriteback:"}) {
    const char* at = std::strstr(text, field);
    if (at) kib += std::strtoull(at + std::strlen(field), nullptr, 10);
  }
  return kib * 1024;
}
}  // namespace

uint64_t UnwrittenBytes() {
  // Every new file a worker seals asks; the figure moves slowly beside that, so it is read
  // again at most every 10 ms, not opened and parsed once per file.
  static std::atomic<uint64_t> lastBytes{0};
  static std::atomic<uint32_t> lastRead{0};
  static std::atomic<bool> known{false};
  const uint32_t now = TickMs();
  // The subtraction survives a wrap of the tick: now 3 and lastRead 4294967290 differ by 9, still
  // fresh. The acquire pairs with the release below, so a thread that sees known set also sees a
  // stored figure. Threads that find it stale together each read it again, without a lock.
  if (known.load(std::memory_order_acquire) && now - lastRead.load(std::memory_order_relaxed) < 10)
    return lastBytes.load(std::memory_order_relaxed);
  const uint64_t bytes = ReadUnwrittenBytes();
  lastBytes.store(bytes, std::memory_order_relaxed);
  lastRead.store(now, std::memory_order_relaxed);
  known.store(true, std::memory_order_release);
  return bytes;
}

// Changes only the calling thread's mask, though threads it starts meanwhile inherit it. The
// object must be destroyed on the same thread, nested ones in reverse order, for the saved mask to
// be right.
CSignalsBlocked::CSignalsBlocked() {
  sigset_t all;
  sigfillset(&all);
  // The faults a thread causes itself stay deliverable to it.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGXFSZ}) sigdelset(&all, sig);
  ::pthread_sigmask(SIG_BLOCK, &all, &saved);
}

CSignalsBlocked::~CSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved, nullptr); }

bool Exists(const char* path, bool& folder) {
  struct stat st;
  // stat follows links, so a dangling link counts as absent; folder is then left unset.
  if (::stat(path, &st) != 0) return false;
  folder = S_ISDIR(st.st_mode);
  return true;
}

bool Identity(int fd, uint64_t& dev, uint64_t& ino) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  dev = static_cast<uint64_t>(st.st_dev);
  ino = static_cast<uint64_t>(st.st_ino);
  return true;
}

long Read(int fd, void* into, size_t length) {
  for (;;) {
    ssize_t r = ::read(fd, into, length);
    if (r < 0 && errno == EINTR) continue;
    return static_cast<long>(r);
  }
}

int64_t Seek(int fd, int64_t offset, int whence) {
  return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), whence));
}

int CreateMemoryFile(const char* name) { return ::memfd_create(name, MFD_CLOEXEC); }

// Leaves the descriptor's own position alone, and may return fewer bytes than asked.
long ReadAt(int fd, void* into, size_t length, uint64_t offset) {
  for (;;) {
    ssize_t r = ::pread(fd, into, length, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    return static_cast<long>(r);
  }
}

// Appends to text without clearing it; after a failure text keeps what was read so far. pread
// needs a seekable file, so a pipe fails.
bool ReadWhole(int fd, std::string& text) {
  char block[65536];
  uint64_t at = 0;
  for (;;) {
    long r = ReadAt(fd, block, sizeof block, at);
    if (r < 0) return false;
    if (r == 0) return true;
    text.append(block, static_cast<size_t>(r));
    at += static_cast<uint64_t>(r);
  }
}

bool ResolvedPath(const std::string& path, std::string& resolved) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return false;
  resolved = r;
  std::free(r);
  return true;
}

void AdviseSequential(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

// Both descriptors share one file position, so a Read or Seek through either moves the other.
CFd Duplicate(int fd) { return CFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

void SleepMs(unsigned ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // An interrupted nanosleep writes the time left back into ts, so the retry sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

bool WriteAll(int fd, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure, or the loop might never end. Part of the data may already be written
    // by then.
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool ListDirectory(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  CFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<DirEntry> entries;
  if (!folder || !ListFolder(folder.Get(), entries)) return false;
  // ListFolder has sorted the entries and dropped "." and "..", so names comes out in byte order.
  for (DirEntry& e : entries) names.push_back(std::move(e.name));
  return true;
}

bool IsSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string CurrentDirectory() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return std::string();
  return buf;
}

bool ChangeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

unsigned UsableCores() {
  cpu_set_t set;
  // Counts the cores this thread may run on, not those installed; callers must handle the 0 of a
  // failed call.
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
}

bool MakePrivateFolder(std::string& path) {
  // mkdtemp rewrites the trailing XXXXXX in place, so it gets a writable, terminated copy; path
  // changes only on success.
  std::vector<char> name(path.begin(), path.end());
  name.push_back(0);
  if (!::mkdtemp(name.data())) return false;
  path = name.data();
  return true;
}

bool MakeFolder(const std::string& path, unsigned mode) { return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0; }

bool RemovePath(const std::string& path, bool folder) {
  return (folder ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0;
}

std::string MakeAbsolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::string cwd = CurrentDirectory();
  if (cwd.empty()) return path;
  // Only the root already ends in a slash: "/" and "a" give "/a", not "//a".
  if (cwd.back() != '/') cwd += '/';
  return cwd + path;
}

void SeedRandom(unsigned seed) { std::srand(seed); }
int Random() { return std::rand(); }

}  // namespace qm::os
