// qmend --utf against perl on the same UTF-8 text at buffer sizes 1 KiB, 4 KiB and 64 KiB:
// perl -CSD -Mutf8 -0777 -pi for valid text; for text with invalid bytes perl replaces within
// each run of valid UTF-8 (PCRE2's rule: an invalid sequence is never part of a match). UTF-16
// files against iconv + perl + iconv. Every byte must come out the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/qmend_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qm::test::ReadFile;
using qm::test::RunQmend;
using qm::test::TempDir;
using qm::test::WriteFile;

struct Case {
  const char* pattern;
  const char* replacement;
  const char* flags;
};

// Names in several scripts, of two, three and four bytes a character, at shifting offsets so
// that every kind of character meets a chunk's edge at each of its bytes. The letters whose full
// case mapping differs from the simple one (perl's uc("ß") is "SS") are FullCaseMappingAsPerl's.
std::string MadeText(size_t size, const std::string& newline = "\n") {
  const char* const kLines[] = {
      "\xC3\x89mile Zola et \xC3\xA9mile \xC3\x89MILE, caf\xC3\xA9 na\xC3\xAFve",
      "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91 \xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1 \xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",
      "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90",
      "\xE6\x9D\xB1\xE4\xBA\xAC \xE2\x82\xAC" "42 \xE2\x82\xAC" "7 price",
      "\xF0\x9F\x98\x80 smile \xF0\x9F\x98\x80 x \xF0\x90\x90\x80\xF0\x90\x90\xA8 deseret",
  };
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) {
    text += std::string(i % 4, '.') + kLines[i % 5] + newline;
  }
  return text;
}

const Case kCases[] = {
    {"\xC3\xA9mile", "X", "i"},
    {"\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", "<$&>", "i"},
    {"\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "[$&]", "i"},
    {"\xF0\x90\x90\xA8", "d", "i"},
    {"\\w+", "<$&>", ""},
    {".", "$&|", ""},
    {"(\\w+)", "\\U$1", ""},
    {"(\\w)(\\w*)", "\\u$1\\L$2", ""},
    {"(?<=\xE2\x82\xAC)\\d+", "#", ""},
    {"(?<=\xF0\x9F\x98\x80 )\\w+", "_", ""},
    {"(?<![\\w.])\\w", "^", ""},
    {"[^\\x00-\\x7F]+", "?", ""},
    {"\\b\\w{3}\\b", "3", ""},
    {"^.", "!", "m"},
};

const char* const kSizes[] = {"1024", "4096", "65536"};

// perl over file with the case; invalidAware splits the raw bytes into runs of valid UTF-8.
int RunPerl(const Case& c, const std::string& file, bool invalidAware) {
  std::string code;
  if (!invalidAware) {
    code = std::string("perl -CSD -Mutf8 -0777 -pi -e 's\x01") + c.pattern + "\x01" + c.replacement + "\x01g" +
           c.flags + "'";
  } else {
    code = std::string("perl -Mutf8 -0777 -pi -e 's{((?:[\\x00-\\x7F]|[\\xC2-\\xDF][\\x80-\\xBF]|\\xE0[\\xA0-\\xBF]"
                       "[\\x80-\\xBF]|[\\xE1-\\xEC\\xEE\\xEF][\\x80-\\xBF]{2}|\\xED[\\x80-\\x9F][\\x80-\\xBF]|\\xF0"
                       "[\\x90-\\xBF][\\x80-\\xBF]{2}|[\\xF1-\\xF3][\\x80-\\xBF]{3}|\\xF4[\\x80-\\x8F][\\x80-\\xBF]{2})+)}"
                       "{my $t = $1; utf8::decode($t); $t =~ s\x01") +
           c.pattern + "\x01" + c.replacement + "\x01g" + c.flags + "; utf8::encode($t); $t}ge'";
  }
  return std::system((code + " '" + file + "'").c_str());
}

std::string Difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
  size_t from = at > 30 ? at - 30 : 0;
  return "first difference at byte " + std::to_string(at) + " of " + std::to_string(got.size()) + " (perl " +
         std::to_string(want.size()) + ")\n ours: " + testing::PrintToString(got.substr(from, 60)) +
         "\n perl: " + testing::PrintToString(want.substr(from, 60));
}

void CompareAll(const std::vector<Case>& cases, const std::string& text, bool invalidAware) {
  TempDir dir;
  for (const Case& c : cases) {
    std::string expected = dir / "perl.txt";
    WriteFile(expected, text);
    ASSERT_EQ(RunPerl(c, expected, invalidAware), 0) << c.pattern;
    std::string want = ReadFile(expected);
    for (const char* size : kSizes) {
      std::string ours = dir / "ours.txt";
      WriteFile(ours, text);
      std::vector<std::string> args = {"--utf", "--yes", "--no-fsync", "--buffer-size", size, "--overlap", "512",
                                       "-r", c.replacement};
      for (const char* f = c.flags; *f; ++f) args.push_back(std::string("-") + *f);
      args.push_back(c.pattern);
      args.push_back(ours);
      auto o = RunQmend(args);
      ASSERT_LE(o.status, 1) << c.pattern << "\n" << o.out << o.err;
      EXPECT_EQ(Difference(ReadFile(ours), want), "") << "pattern " << c.pattern << " replacement " << c.replacement
                                                      << " buffer " << size;
    }
  }
}

bool HavePerlAndIconv() { return std::system("perl -e 1 && iconv --version >/dev/null") == 0; }

TEST(UtfDifferential, SameBytesAsPerlAtEveryBufferSize) {
  if (!HavePerlAndIconv()) GTEST_SKIP() << "needs perl";
  CompareAll(std::vector<Case>(std::begin(kCases), std::end(kCases)), MadeText(150 * 1024), false);
}

TEST(UtfDifferential, InvalidBytesAreNeverPartOfAMatch) {
  if (!HavePerlAndIconv()) GTEST_SKIP() << "needs perl";
  // A stray continuation byte, a lead byte without its continuation, an overlong form, an
  // encoded surrogate and bytes that never occur in UTF-8, spread through the text.
  const char* const kInvalid[] = {"\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xFF", "\xF0\x9F\x98"};
  std::string text = MadeText(80 * 1024), mixed;
  for (size_t i = 0; i < text.size(); ++i) {
    mixed += text[i];
    if (i % 97 == 13 && (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80) mixed += kInvalid[i % 6];
  }
  const std::vector<Case> cases = {
      {"\\w+", "<$&>", ""}, {".", "[$&]", ""}, {"\xC3\xA9", "E", "i"}, {"(\\w+)", "\\U$1", ""}, {"\\s+", "_", ""}};
  CompareAll(cases, mixed, true);
}

// Letters whose full case mapping is more than one character (ß, ŉ, ﬁ, ﬀ, և, ΐ), whose title
// case is neither their upper nor their lower case (ǆ), that lower to two (İ), and a sigma at a
// word's end, which perl's lc maps as any other: the same bytes as perl.
TEST(UtfDifferential, FullCaseMappingAsPerl) {
  if (!HavePerlAndIconv()) GTEST_SKIP() << "needs perl";
  const char* const kWords[] = {"stra\xC3\x9F" "e", "\xC5\x89" "a", "\xEF\xAC\x81le", "\xEF\xAC\x80",
                                "\xD6\x87" "x", "\xCE\x90", "\xC7\x86" "ungla", "\xC4\xB0stanbul",
                                "\xCE\xA3\xCE\x91\xCE\xA3", "\xC3\x9F\xC3\x9F", "Ma\xC3\x9F"};
  std::string text;
  for (size_t i = 0; text.size() < 6 * 1024; ++i) text += std::string(i % 3, '.') + kWords[i % 11] + (i % 7 ? " " : "\n");
  const std::vector<Case> cases = {{"\\w+", "\\U$&", ""},     {"\\w+", "\\L$&", ""},
                                   {"\\w+", "\\u$&", ""},     {"\\w+", "\\l$&", ""},
                                   {"\\w+", "\\u\\L$&", ""}, {"(\\w)(\\w*)", "\\U$1\\E<\\u$2>", ""}};
  CompareAll(cases, text, false);
}

// A UTF-16 file is searched as text and written back in its own byte order behind its mark:
// what perl does to the same text between two iconv runs, byte for byte, CRLF kept.
TEST(UtfDifferential, Utf16FilesRoundTripAsIconvAndPerl) {
  if (!HavePerlAndIconv()) GTEST_SKIP() << "needs perl and iconv";
  TempDir dir;
  std::string text = MadeText(40 * 1024, "\r\n");
  WriteFile(dir / "text.txt", text);
  const Case cases[] = {{"(\\w+)a\\b", "\\U$1\\Ea", ""}, {"\xC3\xA9mile", "\xF0\x9F\x98\x80", "i"}, {"\\r$", "", "m"}};
  for (const char* order : {"LE", "BE"}) {
    std::string mark = std::string(order) == "LE" ? "\xFF\xFE" : "\xFE\xFF";
    std::string encode = "iconv -f UTF-8 -t UTF-16" + std::string(order);
    std::string decode = "iconv -f UTF-16" + std::string(order) + " -t UTF-8";
    ASSERT_EQ(std::system((encode + " '" + (dir / "text.txt") + "' >'" + (dir / "body") + "'").c_str()), 0);
    std::string original = mark + ReadFile(dir / "body");
    for (const Case& c : cases) {
      WriteFile(dir / "perl.txt", text);
      ASSERT_EQ(RunPerl(c, dir / "perl.txt", false), 0);
      ASSERT_EQ(std::system((encode + " '" + (dir / "perl.txt") + "' >'" + (dir / "body") + "'").c_str()), 0);
      std::string want = mark + ReadFile(dir / "body");
      ASSERT_NE(want, original) << c.pattern;
      for (const char* size : kSizes) {
        WriteFile(dir / "ours.txt", original);
        std::vector<std::string> args = {"--utf", "--yes", "--buffer-size", size, "-r", c.replacement};
        for (const char* f = c.flags; *f; ++f) args.push_back(std::string("-") + *f);
        args.push_back(c.pattern);
        args.push_back(dir / "ours.txt");
        auto o = RunQmend(args);
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_EQ(Difference(ReadFile(dir / "ours.txt"), want), "") << order << " " << c.pattern << " " << size;
      }
    }
    (void)decode;
  }
}

TEST(UtfDifferential, Utf16ThatDoesNotDecodeIsLeftAsItIs) {
  TempDir dir;
  struct Bad {
    const char* name;
    std::string bytes;
  };
  const Bad bad[] = {
      {"odd length", std::string("\xFF\xFE" "a\0b", 5)},
      {"lone low surrogate", std::string("\xFF\xFE" "a\0\x00\xDC" "b\0", 8)},
      {"high surrogate without its pair", std::string("\xFE\xFF\xD8\x3D\0a", 6)},
  };
  for (const Bad& b : bad) {
    WriteFile(dir / "bad.txt", b.bytes);
    auto o = RunQmend({"--format", "report", "--utf", "--yes", "-r", "X", "a", dir / "bad.txt"});
    EXPECT_EQ(o.status, 2) << b.name;
    EXPECT_NE(o.out.find("\n  file skipped: not valid UTF-16\n"), std::string::npos) << b.name << o.out;
    EXPECT_NE(o.err.find("not valid UTF-16"), std::string::npos) << b.name << o.err;
    EXPECT_EQ(ReadFile(dir / "bad.txt"), b.bytes) << b.name;
    // As bytes, the same file is searched like any other.
    auto bytes = RunQmend({"--utf", "--encoding", "none", "a", dir / "bad.txt"});
    EXPECT_EQ(bytes.status, 0) << b.name << bytes.out << bytes.err;
  }
  // With --encoding none a UTF-16 file is its bytes ("a" then a zero byte), binary ones, so
  // only --binary rewrites them (by default it is its text in byte mode too).
  std::string le("\xFF\xFE" "a\0", 4);
  WriteFile(dir / "le.txt", le);
  auto o = RunQmend({"--encoding", "none", "--binary", "--yes", "-r", "b", "a\\x00", dir / "le.txt"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(ReadFile(dir / "le.txt"), std::string("\xFF\xFE" "b", 3));
  // UTF-8 with a mark keeps its mark.
  WriteFile(dir / "bom.txt", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9");
  o = RunQmend({"--utf", "--yes", "-r", "E", "-i", "\xC3\x89", dir / "bom.txt"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(ReadFile(dir / "bom.txt"), "\xEF\xBB\xBF" "EtE");
}

}  // namespace
