#include "items/git_library.h"

#ifndef QM_LIBGIT2_SONAME
#error "the build names the libgit2 to load (QM_LIBGIT2_SONAME)"
#endif

namespace qm {

namespace {

// libgit2 starts libssh2, and libssh2 starts the crypto library it was built with (OpenSSL:
// its providers and engines), unless it was started before without it: then libgit2's start
// only counts one more user. A walk makes no connection and needs none of it; on the kernel's
// tree that start was 1.6 MiB of a search's peak (libcrypto's pages it touches, its tables).
void StartSshWithoutCrypto() {
  const os::CSharedLibrary ssh = os::CSharedLibrary::OpenLoaded("libssh2.so.1");
  if (!ssh) return;
  constexpr int kInitNoCrypto = 0x0001;  // LIBSSH2_INIT_NO_CRYPTO, fixed by libssh2's ABI
  int (*init)(int flags) = nullptr;
  std::string error;
  // Never undone: libssh2 stays loaded with libgit2, and libgit2's own start and end pair up.
  if (ssh.Bind(init, "libssh2_init", error)) init(kInitNoCrypto);
}

}  // namespace

bool CGitLibrary::BindAll(std::string& error) {
#define QM_GIT_BIND(name) && library.Bind(name, "git_" #name, error)
  if (!(true QM_GIT_FUNCTIONS(QM_GIT_BIND))) return false;
#undef QM_GIT_BIND
  StartSshWithoutCrypto();
  return true;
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
