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

CContentHasher::CContentHasher() {
  const CDigestLibrary* crypto = Digests(nullptr);
  if (!crypto) return;
  EVP_MD_CTX* c = crypto->EVP_MD_CTX_new();
  if (c && crypto->EVP_DigestInit_ex(c, crypto->EVP_sha256(), nullptr) != 1) {
    crypto->EVP_MD_CTX_free(c);
    c = nullptr;
  }
  ctx = c;
}

CContentHasher::~CContentHasher() {
  if (ctx) Digests(nullptr)->EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx));
}

void CContentHasher::Update(const void* data, size_t length) {
  if (!Usable() || length == 0) return;
  if (Digests(nullptr)->EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx), data, length) != 1) failed = true;
  bytes += length;
}

std::string CContentHasher::Finish() {
  if (!Usable()) return std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  failed = true;  // spent
  if (Digests(nullptr)->EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx), digest, &length) != 1) return std::string();
  std::string hex;
  char two[3];
  for (unsigned int k = 0; k < length; ++k) {
    std::snprintf(two, sizeof two, "%02x", digest[k]);
    hex += two;
  }
  return hex;
}

std::string HashOpenFile(int fd, uint64_t size) {
  if (!Digests(nullptr)) {
    errno = ELIBACC;
    return std::string();
  }
  CContentHasher hasher;
  if (!hasher.Usable()) {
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
    hasher.Update(block.get(), static_cast<size_t>(r));
    at += static_cast<uint64_t>(r);
  }
  std::string hex = hasher.Finish();
  if (hex.empty()) errno = ENOMEM;
  return hex;
}

}  // namespace qm::journal
