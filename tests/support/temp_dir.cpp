#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qm::test {

namespace {
// The tests build git repositories of their own inside temporary folders. Run from a hook or
// from `git rebase --exec`, they would inherit GIT_DIR and friends, and their `git add` and
// `git commit` would land in the developer's own repository instead; so those go first.
const bool kGitEnvironmentCleared = [] {
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
                           "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_COMMON_DIR", "GIT_PREFIX"})
    ::unsetenv(name);
  return true;
}();

// Every test program keeps the undo journal of the runs it makes (and of the qmend it starts)
// in a folder of its own, removed at its end: no test writes to the user's real state folder,
// and tests running side by side never see each other's runs.
struct CPrivateStateHome {
  std::unique_ptr<TempDir> dir;
  CPrivateStateHome() {
    dir = std::make_unique<TempDir>();
    ::setenv("XDG_STATE_HOME", dir->path().c_str(), 1);
  }
};
const CPrivateStateHome privateStateHome;

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qmtest.XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests make entries unwritable; give the owner its rights back so everything goes.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(dir, ec);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void MakeDir(const std::string& path) { std::filesystem::create_directories(path); }

}  // namespace qm::test
