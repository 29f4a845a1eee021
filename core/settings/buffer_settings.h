// How file content is read during a run: the read buffer's size and the overlap between chunks.
#pragma once

#include <cstdint>

namespace qm {

struct CBufferSettings {
  uint32_t bufferSize = 65536;
  uint32_t overlap = 512;
  // How far the read buffer may grow, doubling, while one possible match does not fit in it
  // (256 MiB); a larger match leaves its file unchanged. Below bufferSize it means no growth.
  uint64_t maxBufferSize = kDefaultMaxBufferSize;

  static constexpr uint64_t kDefaultMaxBufferSize = 256ull * 1024 * 1024;

  // The one rule the values must keep; otherwise a chunk could not advance.
  bool IsValid() const { return bufferSize > overlap; }
};

inline constexpr const char* kBufferOverlapMessage = "Buffer size must be greater than overlap!";

}  // namespace qm
