// libgit2's functions as a table filled from the shared library when a walk first needs its
// ignore rules or globs, not linked into the programs: most runs name their files and read no
// rule, and the dynamic loader would map libgit2 and its dozen libraries (Kerberos, TLS, SSH)
// into each of them at start. The real headers still give every function its type.
#pragma once

#include <git2.h>
#include <git2/sys/repository.h>

#include <memory>
#include <string>

#include "platform/shared_library.h"

namespace qm {

// Every libgit2 function the walk's rules call, by its name without the "git_" prefix.
#define QM_GIT_FUNCTIONS(X)                                                                    \
  X(libgit2_init) X(libgit2_shutdown) X(error_last) X(buf_dispose)                           \
  X(repository_new) X(repository_open_ext) X(repository_free) X(repository_is_bare)          \
  X(repository_workdir) X(repository_set_workdir) X(repository_path) X(repository_commondir) \
  X(repository_config_snapshot) X(repository_set_config)                                     \
  X(config_new) X(config_open_ondisk) X(config_free) X(config_get_bool) X(config_get_path)   \
  X(ignore_add_rule) X(ignore_clear_internal_rules) X(ignore_path_is_ignored)

struct CGitLibrary {
#define QM_GIT_MEMBER(name) decltype(&::git_##name) name = nullptr;
  QM_GIT_FUNCTIONS(QM_GIT_MEMBER)
#undef QM_GIT_MEMBER
  os::CSharedLibrary library;  // what the functions live in
  // Binds every function from library (os::LoadFunctions calls it): false at the first missing.
  // Before libgit2 is started, it starts libssh2 (where libgit2 loaded it) without crypto.
  bool BindAll(std::string& error);
};

// The table of the libgit2 the build was made against (its soname, fixed by the build), loaded
// on the first call from whichever thread asks first, the same for every later call, and kept
// for the process's life. Null when it cannot be loaded, then and on every later call, with
// problem saying why.
const CGitLibrary* GitLibrary(std::string& problem);

// A table of its own from the library named soname, freed with it: null, with problem
// "libgit2 could not be loaded: " and the loader's reason, when the library or one of the
// functions is missing.
std::unique_ptr<CGitLibrary> LoadGitLibrary(const std::string& soname, std::string& problem);

}  // namespace qm
