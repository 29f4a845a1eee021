// The occurrence on the terminal: UTF-8 as characters, other bytes as Latin-1, controls (C1
// ones too) as dots, the marks around exactly the matched bytes.
#include <gtest/gtest.h>

#include <string>

#include "cli/qmend_process.h"
#include "support/temp_dir.h"

namespace {

using qm::test::ReadFile;
using qm::test::RunQmendOnTerminal;
using qm::test::TempDir;
using qm::test::WriteFile;

TEST(UtfDisplay, TerminalShowsCharactersAndLatin1Bytes) {
  TempDir dir;
  WriteFile(dir / "f", "na\xC3\xAFve caf\xE9 \x9B[2J \xC3\x89mile!\n");
  auto o = RunQmendOnTerminal({"--utf", "-i", "-r", "X", "\xC3\xA9mile", dir / "f"}, "yyy");
  EXPECT_EQ(ReadFile(dir / "f"), "na\xC3\xAFve caf\xE9 \x9B[2J X!\n");
  EXPECT_NE(o.screen.find("na\xC3\xAFve caf\xC3\xA9 .[2J "), std::string::npos) << o.screen;
  bool marked = o.screen.find("\x1b[7m\xC3\x89mile\x1b[0m!") != std::string::npos ||
                o.screen.find("[[\xC3\x89mile]]!") != std::string::npos;
  EXPECT_TRUE(marked) << o.screen;
  EXPECT_EQ(o.screen.find("\x9B"), std::string::npos) << "a raw C1 byte reached the terminal";
}

}  // namespace
