// The help texts: the reflow keeps every word in its order and fits the width where a word can
// break; tables keep their columns; -h, --help and the manual page come from one declaration.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "help.h"
#include "options.h"

namespace {

using qm::cli::Reflow;

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Help, ReflowFillsParagraphsAndKeepsTheColumnsOfTables) {
  struct Case {
    std::string text;
    size_t width;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one two three\nfour five\n", 9, "one two\nthree\nfour five\n"},
      {"first paragraph\n\nsecond\n", 80, "first paragraph\n\nsecond\n"},
      {"averyveryverylongword x\n", 5, "averyveryverylongword\nx\n"},
      // An entry hangs its text where its continuation lines began.
      {"  2    an error, also when something was found: bad options\n       or values\n", 45,
       "  2    an error, also when something was\n       found: bad options or values\n"},
      // Without continuation lines, after its first gap of two blanks.
      {"  130  the run was cancelled by Ctrl-C (SIGINT); 143 by SIGTERM\n", 40,
       "  130  the run was cancelled by Ctrl-C\n       (SIGINT); 143 by SIGTERM\n"},
      // A label that runs past the column keeps its line; its text goes below, where it hangs.
      {"  a label longer than its column\n      its text\n", 60, "  a label longer than its column\n      its text\n"},
      // Too narrow for the table's column: the label filled, the text below it.
      {"  label              the text of it\n", 40, "  label\n      the text of it\n"},
      {"Heading:\n  0    zero\n  1    one\nAfter.\n", 80, "Heading:\n  0    zero\n  1    one\nAfter.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Reflow(c.text, c.width), c.expected) << c.text << "@" << c.width;
}

// The whole of --help at many widths: the same words in the same order, every line within the
// width unless one word is longer.
TEST(Help, EveryWidthKeepsEveryWordOfTheHelp) {
  CLI::App app{"", "qmend"};
  qm::cli::CommandLine line;
  qm::cli::GivenOptions given;
  qm::cli::DeclareOptions(app, line, given);
  const std::string text = app.get_footer() + "\n" + app.get_description();
  for (size_t width : {40u, 57u, 80u, 101u, 200u}) {
    const std::string flowed = Reflow(text, width);
    EXPECT_EQ(Words(flowed), Words(text)) << width;
    for (const std::string& l : Lines(flowed)) {
      const bool oneWord = Words(l).size() <= 1 || l.find_first_not_of(' ') + Words(l)[0].size() > width;
      size_t columns = 0;
      for (unsigned char c : l) columns += (c & 0xC0) != 0x80;  // characters, not bytes
      EXPECT_TRUE(columns <= width || oneWord) << width << ": " << l;
    }
  }
}

TEST(Help, TheManualPageListsEveryDeclaredOption) {
  CLI::App app{"", "qmend"};
  qm::cli::CommandLine line;
  qm::cli::GivenOptions given;
  qm::cli::DeclareOptions(app, line, given);
  const std::string page = qm::cli::ManPage(app, "9.9");
  EXPECT_NE(page.find(".TH QMEND 1 \"\" \"qmend 9.9\""), std::string::npos);
  for (const CLI::Option* opt : app.get_options()) {
    for (const std::string& name : opt->get_lnames()) {
      std::string roff;
      for (char c : "--" + name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(page.find("\\fB" + roff + "\\fR"), std::string::npos) << name;
    }
  }
  // No line begins with a control character that is text.
  for (const std::string& l : Lines(page)) {
    if (!l.empty() && (l[0] == '.' || l[0] == '\'')) {
      EXPECT_TRUE(l.size() > 1 && (std::isalpha(static_cast<unsigned char>(l[1])) || l[1] == '\\')) << l;
    }
  }
}

}  // namespace
