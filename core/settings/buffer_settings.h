// How file content is read during a run: the read buffer's size and the overlap between chunks.
#pragma once

#include <cstdint>

struct CBufferSettings {
  uint32_t bufferSize = 65536;
  uint32_t overlap = 512;

  // The one rule the values must keep; otherwise a chunk could not advance.
  bool IsValid() const { return bufferSize > overlap; }
};

inline constexpr const char* kBufferOverlapMessage = "Buffer size must be greater than overlap!";
