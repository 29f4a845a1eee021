// The operating-system calls the core needs, in one place. POSIX only.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qm::os {

// Milliseconds from a monotonic clock (wraps like a 32-bit tick counter).
uint32_t TickMs();
void SleepMs(unsigned ms);
// The descriptors this process may have open at once (its soft limit).
long OpenFileLimit();
// Makes the process's table of descriptors hold COUNT of them (within that limit) before they
// are opened. The kernel grows the table as descriptors are opened, and in a process of several
// threads each growth waits until every CPU has passed a quiescent point (10 to 20 ms here)
// while every open of the process waits for it: grown while one thread runs, it costs nothing.
// The table never shrinks. A failure only leaves the growing to the kernel, as without it.
void ReserveDescriptors(long count);
// Gives the pages of the heap blocks freed so far back to the system, in every thread's arena:
// memory a finished phase freed then no longer adds to the process's peak as the next one
// allocates elsewhere. Takes each arena's lock for as long as it looks through it.
void ReturnFreedMemory();
// The bytes the kernel still holds to be written to the disks, by every program (dirty or being
// written back, as /proc/meminfo tells); 0 when it cannot tell.
uint64_t UnwrittenBytes();

// While it lives, the calling thread takes no asynchronous signals, and a thread it starts then
// inherits that: helper threads leave SIGTERM, SIGINT and the terminal's signals to the thread
// whose handlers expect them.
class CSignalsBlocked {
 public:
  CSignalsBlocked();
  ~CSignalsBlocked();
  CSignalsBlocked(const CSignalsBlocked&) = delete;
  CSignalsBlocked& operator=(const CSignalsBlocked&) = delete;

 private:
  sigset_t saved;  // the thread's mask before
};

// Writes all length bytes (retrying short writes and interrupted calls); false on an error.
bool WriteAll(int fd, const void* data, size_t length);

// A directory entry as the listing saw it: its name and, where the file system tells, its type
// (DT_REG, DT_DIR, DT_LNK, ...; DT_UNKNOWN otherwise), so a walk need not stat every entry.
struct DirEntry {
  std::string name;
  unsigned char type;
};

// The names in a directory except "." and "..", in byte order. False when it cannot be listed
// or the listing is cut short by an error.
bool ListDirectory(const std::string& dir, std::vector<std::string>& names);

// lstat-based: the entry itself is a symbolic link.
bool IsSymlink(const std::string& path);

// Whether path names something (following links), and whether that is a folder; false with
// errno set when stat fails.
bool Exists(const char* path, bool& folder);
// The device and inode of an open descriptor; false with errno set.
bool Identity(int fd, uint64_t& dev, uint64_t& ino);
// Reads up to length bytes of fd from its offset (interrupted reads are retried): their number,
// 0 at the end, -1 with errno on an error.
long Read(int fd, void* into, size_t length);
// Moves fd's offset (lseek): the new offset, or -1 with errno set.
int64_t Seek(int fd, int64_t offset, int whence);
// An unnamed file in memory (memfd_create, closed on exec), as a raw descriptor or -1.
int CreateMemoryFile(const char* name);
// Reads up to length bytes of fd at offset (interrupted reads are retried): their number, 0 at
// the end, -1 with errno on an error.
long ReadAt(int fd, void* into, size_t length, uint64_t offset);
// Appends to text what the file fd holds, from offset 0 to its end, read with ReadAt (fd's
// offset stays where it is). False with errno set on an error; text then holds what was read.
bool ReadWhole(int fd, std::string& text);
// The path with every link and "." or ".." resolved (realpath); false with errno set.
bool ResolvedPath(const std::string& path, std::string& resolved);
// Tells the kernel fd is read from start to end, so it reads ahead further.
void AdviseSequential(int fd);

// The process's current directory, or empty when it cannot be read.
std::string CurrentDirectory();
// chdir; false with errno set.
bool ChangeDirectory(const std::string& path);
// The cores the process may run on (its affinity: taskset, a container's limit); 0 when unknown.
unsigned UsableCores();
// Makes a folder only the user may enter (mkdtemp): path ends in "XXXXXX", which is replaced by
// the made folder's name. False with errno set.
bool MakePrivateFolder(std::string& path);
// mkdir with mode; false with errno set.
bool MakeFolder(const std::string& path, unsigned mode);
// Removes a file, or an empty folder; false with errno set.
bool RemovePath(const std::string& path, bool folder);

// Makes a path absolute against the current directory, without resolving links; "." and ".."
// components are kept as given (an item names the entry that was given).
std::string MakeAbsolute(const std::string& path);

// The run-time library's generator (rand/srand) and its largest value.
void SeedRandom(unsigned seed);
int Random();
constexpr int kRandomMax = 2147483647;

}  // namespace qm::os
