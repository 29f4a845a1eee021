/*
 * Asks pcre2_config at run time, so the answers describe the linked library, not the header.
 */
#include "regex/pcre2_info.h"

#include <pcre2.h>

#include <vector>

namespace qm {

std::string Pcre2Version() {
  // A null buffer makes this call return only the size needed.
  int size = pcre2_config(PCRE2_CONFIG_VERSION, nullptr);
  if (size <= 0) return std::string();
  std::vector<char> text(static_cast<size_t>(size) + 1);
  pcre2_config(PCRE2_CONFIG_VERSION, text.data());
  return text.data();
}

bool Pcre2HasJit() {
  uint32_t jit = 0;
  return pcre2_config(PCRE2_CONFIG_JIT, &jit) >= 0 && jit != 0;
}

}  // namespace qm
