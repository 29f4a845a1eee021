#include "regex/compile_error.h"

#include <pcre2.h>

namespace qm {

std::string PatternErrorText(const std::string& pattern, const std::string& modifiers) {
  uint32_t options = 0;
  if (modifiers.find('i') != std::string::npos) options |= PCRE2_CASELESS;
  if (modifiers.find('m') != std::string::npos) options |= PCRE2_MULTILINE;
  if (modifiers.find('s') != std::string::npos) options |= PCRE2_DOTALL;
  if (modifiers.find('x') != std::string::npos) options |= PCRE2_EXTENDED;
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Up to the first NUL, as CRegexp compiles it.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), PCRE2_ZERO_TERMINATED, options,
                                   &error, &offset, nullptr);
  if (code) {
    pcre2_code_free(code);
    return std::string();
  }
  PCRE2_UCHAR message[256];
  if (pcre2_get_error_message(error, message, sizeof message) < 0) message[0] = 0;
  return "pattern error at offset " + std::to_string(offset) + ": " + reinterpret_cast<const char*>(message);
}

}  // namespace qm
