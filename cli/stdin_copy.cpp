/*
 * Holds standard input in a file inside a fresh temporary folder and later copies that file to an
 * output stream. Take must succeed before WriteTo can be of use; the destructor removes the files
 * and then the folder, so the object has to live until the result is written.
 */
#include "stdin_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/run.h"
#include "platform/posix.h"

namespace qm::cli {

namespace {

constexpr size_t kBlock = 1 << 16;

}  // namespace

CStdinCopy::~CStdinCopy() {
  // Empty if Take never ran or could not make the folder. Otherwise the files go first, since
  // rmdir removes only an empty folder.
  if (folder.empty()) return;
  ::unlink(path.c_str());
  // A rewrite that failed half-way may have left its temporary file beside the copy.
  ::unlink((folder + "/" + kTempFileName).c_str());
  ::rmdir(folder.c_str());
}

bool CStdinCopy::Take(std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qmend.XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a null
  // byte.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (!::mkdtemp(name.data())) {
    error = "cannot make a folder for the input in " + pattern.substr(0, pattern.rfind('/')) + ": " + std::strerror(errno);
    return false;
  }
  // Set before anything else can fail, so the destructor also cleans up after a Take that stops
  // half-way.
  folder = name.data();
  path = folder + "/input";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot hold the input in " + folder + ": " + std::strerror(errno);
    return false;
  }
  std::vector<char> block(kBlock);
  for (;;) {
    ssize_t r = ::read(STDIN_FILENO, block.data(), block.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = std::string("standard input: ") + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (r == 0) break;
    if (!qm::os::WriteAll(fd, block.data(), static_cast<size_t>(r))) {
      error = "cannot hold the input in " + folder + ": " + std::strerror(errno ? errno : EIO);
      ::close(fd);
      return false;
    }
  }
  // Some write errors show only at close, so its result counts too.
  if (::close(fd) != 0) {
    error = "cannot hold the input in " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Opens the copy by its path, so it reads whatever file stands there now, even if the first was
// replaced.
bool CStdinCopy::WriteTo(FILE* out, std::string& error) const {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "the result is lost: " + std::string(std::strerror(errno));
    return false;
  }
  std::vector<char> block(kBlock);
  bool ok = true;
  for (;;) {
    ssize_t r = ::read(fd, block.data(), block.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = "the result could not be read back: " + std::string(std::strerror(errno));
      ok = false;
      break;
    }
    if (r == 0) break;
    if (std::fwrite(block.data(), 1, static_cast<size_t>(r), out) != static_cast<size_t>(r)) {
      error = std::string("standard output: ") + std::strerror(errno ? errno : EIO);
      ok = false;
      break;
    }
  }
  ::close(fd);
  // fwrite may leave bytes in the stream's buffer, so a full disk can show only here. Skipped
  // after a failure, to keep the first error.
  if (ok && std::fflush(out) != 0) {
    error = std::string("standard output: ") + std::strerror(errno ? errno : EIO);
    ok = false;
  }
  return ok;
}

}  // namespace qm::cli
