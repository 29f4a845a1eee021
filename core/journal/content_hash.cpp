#include "journal/content_hash.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/keep_file.h"
#include "platform/posix.h"

namespace qm::journal {

std::string HashOpenFile(int fd, uint64_t size) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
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
    EVP_DigestUpdate(ctx.get(), block.get(), static_cast<size_t>(r));
    at += static_cast<uint64_t>(r);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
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
