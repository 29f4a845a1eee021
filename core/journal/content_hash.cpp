#include "journal/content_hash.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/keep_file.h"
#include "platform/posix.h"
#include "platform/shared_library.h"

#ifndef QM_LIBCRYPTO_SONAME
#error "the build names the libcrypto to load (QM_LIBCRYPTO_SONAME)"
#endif

namespace qm::journal {

namespace {

// libcrypto's digest functions as a table filled from the shared library, not linked into the
// programs: the real header still gives every function its type.
#define QM_DIGEST_FUNCTIONS(X) \
  X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) X(EVP_DigestFinal_ex) X(EVP_sha256)

struct CDigestLibrary {
#define QM_DIGEST_MEMBER(name) decltype(&::name) name = nullptr;
  QM_DIGEST_FUNCTIONS(QM_DIGEST_MEMBER)
#undef QM_DIGEST_MEMBER
  os::CSharedLibrary library;  // what the functions live in

  // Binds every function from library (os::LoadFunctions calls it): false at the first missing.
  bool BindAll(std::string& error) {
#define QM_DIGEST_BIND(name) && library.Bind(name, #name, error)
    return true QM_DIGEST_FUNCTIONS(QM_DIGEST_BIND);
#undef QM_DIGEST_BIND
  }
};

// The table of the libcrypto the build was made against, loaded by the first hash and kept for
// the process's life (a worker may be hashing at exit).
const CDigestLibrary* Digests(std::string* problem) {
  return os::LoadFunctionsOnce<CDigestLibrary>(QM_LIBCRYPTO_SONAME, "libcrypto", problem);
}

}  // namespace

bool DigestLibraryLoads(const std::string& soname, std::string& problem) {
  return os::LoadFunctions<CDigestLibrary>(soname, "libcrypto", problem) != nullptr;
}

std::string DigestLibraryProblem() {
  std::string problem;
  Digests(&problem);
  return problem;
}

std::string HashOpenFile(int fd, uint64_t size) {
  const CDigestLibrary* crypto = Digests(nullptr);
  if (!crypto) {
    errno = ELIBACC;
    return std::string();
  }
  std::unique_ptr<EVP_MD_CTX, decltype(crypto->EVP_MD_CTX_free)> ctx(crypto->EVP_MD_CTX_new(),
                                                                     crypto->EVP_MD_CTX_free);
  if (!ctx || crypto->EVP_DigestInit_ex(ctx.get(), crypto->EVP_sha256(), nullptr) != 1) {
    errno = ENOMEM;
    return std::string();
  }
  constexpr size_t kBlock = 1 << 18;
  std::unique_ptr<char[]> block(new char[kBlock]);
  uint64_t at = 0;
  while (at < size) {
    size_t want = size - at < kBlock ? static_cast<size_t>(size - at) : kBlock;
    long r = os::ReadAt(fd, block.get(), want, at);
    if (r < 0) return std::string();
    if (r == 0) {
      errno = EIO;
      return std::string();
    }
    crypto->EVP_DigestUpdate(ctx.get(), block.get(), static_cast<size_t>(r));
    at += static_cast<uint64_t>(r);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (crypto->EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
    errno = ENOMEM;
    return std::string();
  }
  std::string hex;
  char two[3];
  for (unsigned int k = 0; k < length; ++k) {
    std::snprintf(two, sizeof two, "%02x", digest[k]);
    hex += two;
  }
  return hex;
}

}  // namespace qm::journal
