#include "items/git_library.h"

#ifndef QM_LIBGIT2_SONAME
#error "the build names the libgit2 to load (QM_LIBGIT2_SONAME)"
#endif

namespace qm {

bool CGitLibrary::BindAll(std::string& error) {
#define QM_GIT_BIND(name) && library.Bind(name, "git_" #name, error)
  return true QM_GIT_FUNCTIONS(QM_GIT_BIND);
#undef QM_GIT_BIND
}

std::unique_ptr<CGitLibrary> LoadGitLibrary(const std::string& soname, std::string& problem) {
  return os::LoadFunctions<CGitLibrary>(soname, "libgit2", problem);
}

const CGitLibrary* GitLibrary(std::string& problem) {
  // Never unloaded: every walk of the process shares the table, each until its destructor has
  // called git_libgit2_shutdown, and a destructor at exit could unload the library under a
  // thread still walking. Once mapped, it costs nothing more.
  return os::LoadFunctionsOnce<CGitLibrary>(QM_LIBGIT2_SONAME, "libgit2", &problem);
}

}  // namespace qm
