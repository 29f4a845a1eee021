// qmend --yes against perl -0777 -pi -e 's/PAT/REPL/g' on the same real text files, and on
// made texts whose matches or searches need more than the buffer, at several buffer sizes and
// on one thread and on several: every byte of every file must come out the same.
#include <gtest/gtest.h>

#include <algorithm>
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
  const char* flags;  // qmend's short options, which are also perl's modifier letters
};

const Case kCases[] = {
    {"sub", "SUB", ""},
    {"\\bmy\\b", "our", ""},
    {"(\\w+)::(\\w+)", "$2::$1", ""},
    {"^\\s*#.*\\n", "", "m"},
    {"[ \\t]+$", "", "m"},
    {"perl", "\\U$&\\E!", "i"},
    {"\\d+", "<$&>", ""},
    {"x*", "-", ""},
    {"(?<=\\$)(\\w)(\\w*)", "\\u$1\\L$2", ""},
    {"^", "> ", "m"},
    {"$", "<END>", ""},
    {"\\n(\\n)+", "\\n$1", ""},
    {"=head1 (\\w+)", "=head1 \\L$1", ""},
    {"a(?=b)|c(?!d)", "#", ""},
    {"( \\w+ ) \\s* = \\s* (\\w+)  # an assignment", "$2 = $1", "x"},
    {"e.s", "[$&]", "s"},
    {"    ", "\\t", ""},
    {"\\s+", " ", ""},
    {"(?<![\\w\\$])(\\w)(\\w+)", "\\u$2$1", "i"},
    {"\\bthe\\b", "THE", "i"},
    {"\\b(my|our|local)\\b +([\\$\\@%]\\w+)", "$1($2)", ""},
    {"\\w*(croak|carp|warn)(ings)?", "<$&>", "i"},
};

// A few hundred KB of real text: the first modules of the system's perl library.
std::vector<fs::path> SourceFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/share/perl/5.36", ec)) {
    if (e.is_regular_file() && e.path().extension() == ".pm") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<fs::path> chosen;
  uintmax_t total = 0;
  for (const auto& f : files) {
    if (total > 400 * 1024) break;
    chosen.push_back(f);
    total += fs::file_size(f);
  }
  return chosen;
}

void CopyTree(const std::vector<fs::path>& files, const std::string& to) {
  fs::create_directories(to);
  for (const auto& f : files) fs::copy_file(f, fs::path(to) / f.filename(), fs::copy_options::overwrite_existing);
}

std::vector<std::string> Paths(const std::vector<fs::path>& files, const std::string& dir) {
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(dir + "/" + f.filename().string());
  return paths;
}

// Buffer size and overlap: from one that the kept look-behind fills (raised to a working size)
// to the defaults.
const std::pair<const char*, const char*> kBuffers[] = {{"2", "1"}, {"1024", "512"}, {"4096", "512"}, {"65536", "512"}};

int RunPerl(const Case& c, const std::vector<std::string>& paths) {
  // \x01 as the delimiter: it occurs in no pattern or replacement of the table.
  std::string code = std::string("s\x01") + c.pattern + "\x01" + c.replacement + "\x01g" + c.flags;
  std::string command = "perl -0777 -pi -e '" + code + "'";
  for (const auto& p : paths) command += " '" + p + "'";
  return std::system(command.c_str());
}

// qmend over the files, with the case's flags; the first difference from perl's files, or "".
std::string CompareWithPerl(const Case& c, const std::vector<std::string>& names, const std::string& ours,
                            const std::string& expected, const char* size, const char* overlap, const char* jobs) {
  std::vector<std::string> args = {"--yes", "--no-fsync", "--buffer-size", size, "--overlap", overlap,
                                   "-j",    jobs,         "-r",            c.replacement};
  for (const char* f = c.flags; *f; ++f) args.push_back(std::string("-") + *f);
  args.push_back(c.pattern);
  for (const auto& name : names) args.push_back(ours + "/" + name);
  auto o = RunQmend(args);
  std::string where = std::string("pattern ") + c.pattern + " replacement " + c.replacement + " buffer " + size +
                      "/" + overlap + " -j " + jobs;
  if (o.status > 1) return where + ": qmend failed\n" + o.out + o.err;
  for (const auto& name : names) {
    std::string got = ReadFile(ours + "/" + name), want = ReadFile(expected + "/" + name);
    if (got == want) continue;
    size_t at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
    size_t from = at > 40 ? at - 40 : 0;
    return where + " file " + name + " (" + std::to_string(got.size()) + " bytes, perl " +
           std::to_string(want.size()) + "): first difference at byte " + std::to_string(at) +
           "\n ours: " + got.substr(from, 80) + "\n perl: " + want.substr(from, 80);
  }
  return "";
}

TEST(Differential, SameBytesAsPerlAtEveryBufferSize) {
  std::vector<fs::path> files = SourceFiles();
  if (files.size() < 5 || std::system("perl -e 1") != 0) GTEST_SKIP() << "needs perl and its library";
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.filename().string());
  TempDir dir;
  for (const Case& c : kCases) {
    std::string expected = dir / "perl";
    fs::remove_all(expected);
    CopyTree(files, expected);
    ASSERT_EQ(RunPerl(c, Paths(files, expected)), 0) << c.pattern;
    for (auto [size, overlap] : kBuffers) {
      for (const char* jobs : {"1", "8"}) {
        std::string ours = dir / (std::string("qmend") + size + "-" + jobs);
        fs::remove_all(ours);
        CopyTree(files, ours);
        std::string difference = CompareWithPerl(c, names, ours, expected, size, overlap, jobs);
        if (!difference.empty()) {
          ADD_FAILURE() << difference;
          return;
        }
      }
    }
  }
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Matches longer than the buffer, searches that must look past it (look-ahead, a verb that ends
// the search, \G), and the anchors and look-behind at the smallest buffers.
TEST(Differential, SearchesThatNeedMoreThanTheBufferAsPerl) {
  if (std::system("perl -e 1") != 0) GTEST_SKIP() << "needs perl";
  struct Made {
    Case c;
    std::string text;
  };
  std::string span = "BEGIN";
  for (int i = 0; i < 1000; ++i) span += "line " + std::to_string(i) + " of the span, some 70 bytes of text\n";
  span += "END";
  const std::string lines = "ab cd\nd\nef ab\nxyz abab\n\nc d\ne f";
  const std::vector<Made> made = {
      {{"x+", "Y", ""}, "a" + Repeat('x', 100000) + "b"},                         // a 100 KB match
      {{"x*", "-", ""}, "a" + Repeat('x', 100000) + "b" + Repeat('x', 3)},       // and empty ones around it
      {{"(a)(x+)(b)", "$3$1", ""}, "a" + Repeat('x', 100000) + "b a" + Repeat('x', 70000) + "b"},
      {{"BEGIN.*END", "<$&>", "s"}, "pre\n" + span + "\npost BEGIN END"},         // a 70 KB span
      {{"BEGIN.*END", "<>", ""}, "pre\n" + span + "\npost BEGIN END"},            // not across lines
      {{"\\Ga", "Z", ""}, "a" + Repeat('X', 65535) + "aaa"},                      // \G only where a match ended
      {{"\\G(?:ab|c)", "-", ""}, "ababcab" + Repeat('X', 5000) + "ab"},
      {{"a(*COMMIT)b", "Z", ""}, "ac" + Repeat('x', 70000) + "ab"},                // the verb ends the search
      {{"a(*COMMIT)b", "Z", ""}, "xab" + Repeat('x', 70000) + "ab"},
      {{"a(?!.*a)", "Z", ""}, Repeat('a', 70000)},                                 // look-ahead to the line's end
      {{"BEGIN(?=.*END)", "Z", ""}, "BEGIN" + Repeat('x', 70000) + "END BEGIN"},
      {{"(?<=a{200})b", "Z", ""}, Repeat('a', 199) + "b" + Repeat('a', 200) + "b"},  // a long look-behind
      {{"\\Aa|\\Ab|b$|\\bc|(?<=d\\n)e|f\\z|d\\Z", "#", ""}, lines},
      {{"^|$", "|", "m"}, lines},
      {{"\\b", "!", ""}, lines},
      {{"\\n^", "|", "m"}, lines + "\n\n\n\n\n\n"},                 // "^" after a newline that ends a chunk
      {{"(?:b|\\n)^$", "=", "m"}, lines + "\n\n\n\nb\n\n"},
      {{"\\B\\w", "_", ""}, lines},
  };
  TempDir dir;
  std::vector<std::string> names = {"made.txt"};
  for (const Made& m : made) {
    std::string expected = dir / "perl";
    fs::remove_all(expected);
    fs::create_directories(expected);
    WriteFile(expected + "/made.txt", m.text);
    ASSERT_EQ(RunPerl(m.c, {expected + "/made.txt"}), 0) << m.c.pattern;
    for (auto [size, overlap] : kBuffers) {
      std::string ours = dir / "ours";
      fs::remove_all(ours);
      fs::create_directories(ours);
      WriteFile(ours + "/made.txt", m.text);
      std::string difference = CompareWithPerl(m.c, names, ours, expected, size, overlap, "1");
      EXPECT_EQ(difference, "");
    }
  }
}

}  // namespace
