// qmend's help in its three forms: -h a short summary, examples first; --help every option and
// rule, wrapped to the terminal's width; and the manual page, written from the same declarations
// (the options are declared once, in options_declare.cpp, and every form lists them from there).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
class Formatter;
}  // namespace CLI

namespace qm::cli {

// The summary -h prints: examples, the usage line and the options most runs need, about 40
// lines of at most 80 columns.
const std::string& ShortHelp();

// The columns the full help is wrapped to: standard output's terminal width, else COLUMNS,
// else 80 (never fewer than 40).
size_t HelpWidth();

// A piece of a help text: a paragraph (lines at the margin, its words in words), or an entry of
// a table (a line that begins with blanks): its label, the column its text hangs at, its words.
struct CHelpBlock {
  bool entry = false;
  std::string lead;   // an entry's first columns as written, its label and the blanks after it
  std::string label;  // the same without the blanks
  size_t hang = 0;    // the column its words begin at, on its first line and those that continue it
  std::string words;  // the words, one blank between them
  bool blankBefore = false;  // a blank line comes before it
};
// The blocks of text: a run of lines at the margin is one paragraph; a line that begins with
// blanks starts an entry, and the lines after it indented further than its own start continue
// it (their indent is where it hangs; without one, the column after its first gap of two blanks).
std::vector<CHelpBlock> HelpBlocks(const std::string& text);

// text rewrapped to width columns. A run of lines that begin at the margin is a paragraph: its
// words are filled anew. A line that begins with blanks starts an entry of a table ("  2    an
// error..."): it keeps its first columns up to where its text hangs (the indent of the lines
// that continue it, else the column after its first gap of two blanks), and the rest of its
// words are filled below that column. A blank line stays one.
std::string Reflow(const std::string& text, size_t width);

// The formatter of --help: CLI11's layout with each description, the program's description and
// its footer wrapped to width.
std::shared_ptr<CLI::Formatter> HelpFormatter(size_t width);

// The manual page qmend(1) in roff (man(7) macros): NAME, SYNOPSIS, DESCRIPTION, OPTIONS
// grouped as --help groups them (from app's declarations), EXAMPLES, EXIT STATUS,
// ENVIRONMENT, FILES, SEE ALSO. version names the program's version in its title line.
std::string ManPage(const CLI::App& app, const std::string& version);

}  // namespace qm::cli
