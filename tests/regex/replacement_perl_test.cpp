// The replacement elements that our syntax shares with Perl's give what perl gives.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "regex/regexp.h"
#include "regex/replacement.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

// Runs perl's s/// once (first match only) with the replacement read as a double-quoted string.
bool PerlReplace(const std::string& pattern, const std::string& subject, const std::string& replacement,
                 std::string& out) {
  int pipeOut[2];
  if (pipe(pipeOut) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeOut[1], 1);
    close(pipeOut[0]);
    close(pipeOut[1]);
    const char* script = "my ($p, $s, $r) = @ARGV; $s =~ s/$p/'\"' . $r . '\"'/ee; print $s;";
    execlp("perl", "perl", "-e", script, pattern.c_str(), subject.c_str(), replacement.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeOut[1]);
  out.clear();
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeOut[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(pipeOut[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ReplacementAgainstPerl, SharedElementsAgree) {
  if (system("perl -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "perl is not installed";
  struct Case {
    const char* pattern;
    const char* subject;
    const char* replacement;
  };
  const Case cases[] = {
      {"(qmend +is +)cool", "the qmend is cool tool", "$1the BEST"},
      {"b+", "abbc", "[$`|$&|$']"},
      {"(\\w+) (\\w+)", "hello world", "\\U$1\\E \\u$2"},
      {"(\\w+) (\\w+)", "Hello World", "\\L$1\\E-\\U$2"},
      {"(\\w+)", "HELLO there", "\\L\\u$1"},
      {"(\\w+)", "hello there", "\\l\\U$1"},
      {"(a)(b)", "xaby", "$2$1"},
      {"(a)(b)", "xaby", "<$2>5"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", "abcdefghijklm", "$12|${1}3"},
      {"(x?)(b)", "abc", "[$1|$2]"},
      {"o", "foo", "\\t\\n"},
      {"(\\d+)", "a 123 b", "#$1#$&#"},
      {"\\s+", "a  \t b", "_"},
      {"(?i)(QMEND)", "say qmend now", "\\U$1\\E!"},
      {"$", "end", "!"},
      {"^", "start", "^"},
  };
  for (const auto& c : cases) {
    std::string expected;
    ASSERT_TRUE(PerlReplace(c.pattern, c.subject, c.replacement, expected)) << c.pattern;
    // Our syntax writes ${1}3 as $1 followed by a 3 when the number would overshoot.
    std::string ours = c.replacement;
    for (size_t at; (at = ours.find("${1}")) != std::string::npos;) ours.replace(at, 4, "$1");
    CRegexp r;
    ASSERT_TRUE(r.Compile(c.pattern, "n"));
    std::string s = c.subject;
    EXPECT_GE(r.Replace(s, ours.c_str()), 0) << c.pattern << " / " << ours;
    EXPECT_EQ(s, expected) << c.pattern << " / " << ours;
  }
}

// \U \L \u \l in UTF-8 mode map each character as perl's uc, lc, ucfirst and lcfirst do, for
// every character of the blocks where the full mappings live (Latin, Greek, Armenian, Cherokee,
// the ligatures, Deseret) and their neighbours.
TEST(ReplacementAgainstPerl, EveryCharacterMapsAsPerlMapsIt) {
  if (system("perl -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "perl is not installed";
  const std::pair<uint32_t, uint32_t> ranges[] = {{0x41, 0x7A},       {0xC0, 0x24F},     {0x370, 0x58F},
                                                  {0x10A0, 0x10FF},   {0x13A0, 0x13FF},  {0x1E00, 0x1FFF},
                                                  {0x2126, 0x2183},   {0x24B6, 0x24E9},  {0x2C00, 0x2D2D},
                                                  {0xA640, 0xA7FF},   {0xAB70, 0xABBF},  {0xFB00, 0xFB17},
                                                  {0xFF21, 0xFF5A},   {0x10400, 0x1044F}};
  std::string list;
  std::vector<std::string> chars;
  for (auto [from, to] : ranges) {
    for (uint32_t v = from; v <= to; ++v) {
      std::string c;
      if (v < 0x80) {
        c += static_cast<char>(v);
      } else if (v < 0x800) {
        c += static_cast<char>(0xC0 | (v >> 6));
        c += static_cast<char>(0x80 | (v & 0x3F));
      } else if (v < 0x10000) {
        c += static_cast<char>(0xE0 | (v >> 12));
        c += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        c += static_cast<char>(0x80 | (v & 0x3F));
      } else {
        c += static_cast<char>(0xF0 | (v >> 18));
        c += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        c += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        c += static_cast<char>(0x80 | (v & 0x3F));
      }
      chars.push_back(c);
      list += c + "\n";
    }
  }
  qm::test::TempDir dir;
  qm::test::WriteFile(dir / "chars", list);
  const std::string perl = "perl -CSD -Mutf8 -ne 'chomp; print join(\"\\t\", uc, lc, ucfirst, lcfirst), \"\\n\"' " +
                           dir / "chars" + " > " + dir / "mapped";
  ASSERT_EQ(system(perl.c_str()), 0);
  std::istringstream mapped(qm::test::ReadFile(dir / "mapped"));
  int failures = 0;
  for (const std::string& c : chars) {
    std::string line;
    ASSERT_TRUE(std::getline(mapped, line));
    std::string upperFirst = c, lowerFirst = c;
    ConvertFirst(upperFirst, 0, 'u', true);
    ConvertFirst(lowerFirst, 0, 'l', true);
    const std::string ours =
        ConvertCaseUtf8(c, 'U') + "\t" + ConvertCaseUtf8(c, 'L') + "\t" + upperFirst + "\t" + lowerFirst;
    if (ours != line && ++failures <= 5) ADD_FAILURE() << c << ": ours " << ours << ", perl " << line;
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
