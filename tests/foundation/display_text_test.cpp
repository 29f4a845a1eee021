#include "foundation/display_text.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayText, Utf8AsCharactersOtherBytesAsLatin1) {
  struct Case {
    std::string bytes, shown;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"caf\xE9", "caf\xC3\xA9"},                       // a Latin-1 file
      {"\xC3", "\xC3\x83"},                             // a lead byte without its continuation
      {"\xC3\xC3\xA9", "\xC3\x83\xC3\xA9"},             // the byte after a bad lead is looked at again
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},     // an encoded surrogate is three bytes
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                 // an overlong form too
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(qm::DisplayText(c.bytes.data(), c.bytes.size()), c.shown) << c.bytes;
}

}  // namespace
