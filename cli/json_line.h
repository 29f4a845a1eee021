// One JSON object on one line, its fields in the order they are added. Texts are bytes: a valid
// UTF-8 sequence is written as JSON writes it (nlohmann's encoder); a byte that is not part of
// one is written as the escape \udcXX of the byte XX (a lone surrogate, as Python's
// "surrogateescape" reads it), so every byte can be got back.
#pragma once

#include <cstdint>
#include <string>

namespace qm::cli {

class CJsonLine {
 public:
  CJsonLine& Text(const char* key, const std::string& bytes);
  CJsonLine& Number(const char* key, int64_t value);
  CJsonLine& Bool(const char* key, bool value);
  // A value that is JSON already (an object, an array).
  CJsonLine& Raw(const char* key, const std::string& json);
  // The object alone, without a line end (to be a value of another).
  std::string Object() const { return "{" + body + "}"; }
  // The object and its line end.
  std::string Done() const { return "{" + body + "}\n"; }

 private:
  std::string body;
  void Key(const char* key);
};

// bytes as a JSON string, quotes included.
std::string JsonText(const std::string& bytes);

}  // namespace qm::cli
