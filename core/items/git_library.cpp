#include "items/git_library.h"

#include <mutex>

#ifndef QM_LIBGIT2_SONAME
#error "the build names the libgit2 to load (QM_LIBGIT2_SONAME)"
#endif

namespace qm {

std::unique_ptr<CGitLibrary> LoadGitLibrary(const std::string& soname, std::string& problem) {
  const std::string cause = "libgit2 could not be loaded: ";
  auto git = std::make_unique<CGitLibrary>();
  std::string error;
  git->library = os::CSharedLibrary::Open(soname, error);
  if (!git->library) {
    problem = cause + error;
    return nullptr;
  }
  // All or nothing: a table with a gap would fail only when the walk reached that call.
#define QM_GIT_LOAD(name)                                                                      \
  git->name = reinterpret_cast<decltype(git->name)>(git->library.Symbol("git_" #name, error)); \
  if (!git->name) {                                                                            \
    problem = cause + error;                                                                   \
    return nullptr;                                                                            \
  }
  QM_GIT_FUNCTIONS(QM_GIT_LOAD)
#undef QM_GIT_LOAD
  return git;
}

const CGitLibrary* GitLibrary(std::string& problem) {
  // Never freed, so libgit2 is never unloaded: every walk of the process shares the table, each
  // until its destructor has called git_libgit2_shutdown, and a destructor at exit could unload
  // the library under a thread still walking. Once mapped, it costs nothing more.
  static const CGitLibrary* loaded = nullptr;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] { loaded = LoadGitLibrary(QM_LIBGIT2_SONAME, failure).release(); });
  if (!loaded) problem = failure;
  return loaded;
}

}  // namespace qm
