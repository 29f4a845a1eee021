// What grep's and rg's users type, run through qmend and, where the peer is installed, through
// the peer on the same files: the same lines, the same exit status, the same silence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/qmend_process.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace {

using qm::test::Quoted;
using qm::test::ReadFile;
using qm::test::RunQmend;
using qm::test::RunQmendReportTo;
using qm::test::Shell;
using qm::test::TempDir;
using qm::test::WriteFile;

bool Installed(const std::string& tool) { return !Shell("command -v " + tool + " 2>/dev/null").empty(); }

// A command's standard output, standard error and exit status, run in dir.
struct Ran {
  std::string out, err;
  int status = -1;
};
Ran RunIn(const TempDir& dir, const std::string& command) {
  Ran r;
  r.out = Shell("cd " + Quoted(dir.path()) + " && { " + command + "; } 2>" + Quoted(dir / ".err"), &r.status);
  r.err = ReadFile(dir / ".err");
  return r;
}
std::string Qmend() { return Quoted(QMEND_PATH); }

TEST(SearchHabits, AReaderThatGoesAwayEndsASearchSilently) {
  TempDir dir;
  std::string lines;
  for (int i = 0; i < 40000; ++i) lines += "a line of text " + std::to_string(i) + "\n";
  WriteFile(dir / "big", lines);
  // head takes one line and goes: the rest of the output meets a pipe nobody reads.
  std::vector<std::string> tools = {Qmend()};
  if (Installed("rg")) tools.push_back("rg");
  // (rg's status after a closed pipe is its own: 1 in 13.0, which found 40000 lines.)
  for (const std::string& tool : tools) {
    RunIn(dir, "{ " + tool + " -N line big 2>.tool-err; echo $? >.status; } | head -n 1 >.out");
    EXPECT_EQ(ReadFile(dir / ".out"), "a line of text 0\n") << tool;
    EXPECT_EQ(ReadFile(dir / ".tool-err"), "") << tool;
  }
  RunIn(dir, "{ " + Qmend() + " line big; echo $? >.status; } | head -n 1 >/dev/null");
  EXPECT_EQ(ReadFile(dir / ".status"), "0\n");
  // A reader gone before anything was written: the status is what the search found.
  auto found = RunQmendReportTo({"line", dir / "big"}, "");
  EXPECT_EQ(found.signal, 0);
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.err, "");
  auto nothing = RunQmendReportTo({"no such text", dir / "big"}, "");
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.err, "");
  // A full disk is no reader's wish: still an error.
  auto full = RunQmendReportTo({"line", dir / "big"}, "/dev/full");
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "qmend: report: No space left on device\n");
}

}  // namespace
