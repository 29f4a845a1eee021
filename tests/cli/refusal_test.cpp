// A refused start is told once, on standard error, with the cause the run met; nothing is
// searched or changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/qmend_process.h"
#include "support/temp_dir.h"

namespace {

using qm::test::ReadFile;
using qm::test::RunQmend;
using qm::test::TempDir;
using qm::test::WriteFile;

size_t Occurrences(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

TEST(QmendRefusal, APatternsCauseIsToldOnce) {
  struct C {
    std::vector<std::string> args;  // before the file
    std::string cause;
    bool asWritten;  // the note that the pattern must also compile as written
  };
  const std::vector<C> table = {
      {{"a("}, "pattern error at offset 2: missing closing parenthesis", false},
      // With -x, "#" begins a comment: it compiles so, but not as written.
      {{"-x", "a#("}, "pattern error at offset 3: missing closing parenthesis", true},
      {{"-x", "-y", "-r", "b", "a#("}, "pattern error at offset 3: missing closing parenthesis", true},
      // ... and this one only as written.
      {{"-x", "(a#)"}, "pattern error at offset 4: missing closing parenthesis", false},
      {{"-w", "a("}, "pattern error at offset 2: missing closing parenthesis", false},
  };
  for (const C& c : table) {
    TempDir dir;
    WriteFile(dir / "f.txt", "a#b\n");
    std::vector<std::string> args = c.args;
    args.push_back(dir / "f.txt");
    const auto o = RunQmend(args);
    const std::string shown = testing::PrintToString(args);
    EXPECT_EQ(o.status, 2) << shown;
    EXPECT_EQ(o.out, "") << shown;
    EXPECT_EQ(Occurrences(o.err, "Regexp error!"), 1u) << shown << "\n" << o.err;
    EXPECT_EQ(Occurrences(o.err, c.cause), 1u) << shown << "\n" << o.err;
    EXPECT_EQ(Occurrences(o.err, "must also compile as written"), c.asWritten ? 1u : 0u) << shown << "\n" << o.err;
    EXPECT_EQ(ReadFile(dir / "f.txt"), "a#b\n") << shown;
  }
}

}  // namespace
