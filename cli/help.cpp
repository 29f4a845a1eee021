/*
 * Fits help text to a given number of columns. HelpBlocks splits a text into paragraphs and table
 * entries, with Entry finding the column an entry's words hang at, and Reflow writes the blocks
 * back through Fill. CHelpFormatter hooks Reflow into CLI11, so option descriptions, group titles,
 * the program's description and its footer take the same path. The short summary is fixed text and
 * is returned as it stands.
 */
#include "help.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <sstream>

namespace qm::cli {

namespace {

// What the first run needs, the way people learn a tool: what to type, then the few switches.
constexpr const char* kShortHelp =
    "qmend - find and replace Perl regular expressions in files and in their names\n"
    "\n"
    "Examples:\n"
    "  qmend 'fo+' src                   lines with a match, as grep -rn prints them\n"
    "  qmend -i -w todo .                any case, whole words only\n"
    "  qmend -l 'TODO' .                 only the files that hold it\n"
    "  qmend -r '${1}_type' '(\\w+)_t' .  replace, asking at each occurrence\n"
    "  qmend -y -r new old src           replace every occurrence without asking\n"
    "  qmend --dry-run -r new old src    show the change as a diff, change nothing\n"
    "  qmend -F -r 'C:\\temp' '$HOME' f   plain text, not regular expressions\n"
    "  qmend --names -r .txt '\\.text$' . rename files whose names match\n"
    "  echo 'a cat' | qmend -r dog cat   a filter, as sed: the changed text\n"
    "  qmend --undo                      take the last replacing run back\n"
    "\n"
    "Usage: qmend [OPTIONS] PATTERN [PATH...]\n"
    "\n"
    "The pattern:\n"
    "  -i  ignore case       -w  whole words       -F  plain text\n"
    "  -S  smart case        -f FILE  patterns, one a line\n"
    "  -m  ^ $ at each line  -s  . matches \\n      -x  blanks and # comments\n"
    "  -e PATTERN  one of several patterns         --utf  characters, not bytes\n"
    "Replacing:\n"
    "  -r TEXT  the replacement: $1 ${1} ${name} $& \\U \\L \\E (asks: y n f q a)\n"
    "  -y  do not ask        --dry-run  show a diff   --fixed-replacement  as typed\n"
    "  --names  rename files --dirs  rename folders  --undo, --history\n"
    "Output:\n"
    "  -n/-N  line numbers   -C/-A/-B NUM  context   --column  the byte column\n"
    "  -l  paths only        -c  counts              --max-count NUM  per file\n"
    "  -H/--no-filename      --color WHEN            --format report|grep|count|json\n"
    "  -o  occurrences only  -v  lines without one   -q  quiet, status only\n"
    "Which files:\n"
    "  -g GLOB  -g '!GLOB'   --exclude-dir NAME      --depth N\n"
    "  -u  also ignored ones -uu  everything         -L  follow links\n"
    "  --include/--exclude GLOB  as -g            --files  list them, search nothing\n"
    "  --list [--why]  the files a run would read, and why others are left out\n"
    "\n"
    "Without PATH, a piped standard input is the text, else the current folder.\n"
    "Exit status: 0 found, 1 not found, 2 error. qmend --help has every option and\n"
    "rule; man qmend more.\n";

// Counts blanks only: a tab is text here. A line of nothing but blanks gives its whole length.
size_t IndentOf(const std::string& line) {
  size_t k = 0;
  while (k < line.size() && line[k] == ' ') ++k;
  return k;
}

// Splits at any white space, so runs of blanks shrink to one; called line after line, it joins the
// lines into one text.
void AddWords(std::string& words, const std::string& text) {
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    if (!words.empty()) words += ' ';
    words += word;
  }
}

// A newline at the very end adds no empty line, but one in the middle is kept: "a\n\nb" gives "a",
// "" and "b".
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An entry that begins at lines[at]: its first line and those indented further, up to the next
// line that is not; at is left on the line after it.
CHelpBlock Entry(const std::vector<std::string>& lines, size_t& at) {
  CHelpBlock b;
  b.entry = true;
  const std::string& first = lines[at];
  const size_t indent = IndentOf(first);
  ++at;
  size_t hang = 0;
  std::string rest;
  for (; at < lines.size() && !lines[at].empty() && IndentOf(lines[at]) > indent; ++at) {
    // The first continuation line sets the column; later ones may be indented otherwise without
    // changing it.
    if (hang == 0) hang = IndentOf(lines[at]);
    AddWords(rest, lines[at]);
  }
  // With no continuation line, the column comes from the entry itself: "  2    an error" has its
  // gap at 3 and its text at 7, so hang is 7. Without such a gap, or with nothing after it, two
  // columns past the indent are taken.
  if (hang == 0) {
    const size_t gap = first.find("  ", indent);
    const size_t text = gap == std::string::npos ? std::string::npos : first.find_first_not_of(' ', gap);
    hang = text == std::string::npos ? indent + 2 : text;
  }
  b.hang = hang;
  // The line is cut at hang only if text stands there and the column before it is blank; otherwise
  // the cut would split a word of the label. The size test comes first because compare throws on a
  // position past the end.
  if (first.size() <= hang || first.find_first_not_of(' ', hang) == std::string::npos ||
      first.compare(hang - 1, 1, " ") != 0) {
    b.lead = first;  // the label fills its line (or runs past where the text hangs)
  } else {
    b.lead = first.substr(0, hang);
    AddWords(b.words, first.substr(hang));
  }
  // Cuts the blanks at both ends: a lead of "  2    " gives the label "2".
  b.label = b.lead.substr(indent, b.lead.find_last_not_of(' ') + 1 - indent);
  if (!rest.empty()) {
    if (!b.words.empty()) b.words += ' ';
    b.words += rest;
  }
  return b;
}

// words filled into lines of at most width columns, each after indent blanks ("first" takes the
// first line's place when given).
std::string Fill(const std::string& words, size_t indent, size_t width, const std::string* first = nullptr) {
  // A given first line counts with its full length, so its words start right after its own blanks.
  // Columns are counted in bytes.
  std::string out = first ? *first : std::string(indent, ' ');
  size_t column = out.size();
  bool lineEmpty = true;
  std::istringstream in(words);
  for (std::string word; in >> word;) {
    // A word longer than the room stays whole on a line of its own, because an empty line is never
    // broken. With width 10 and indent 2, "aaaa bbbb" breaks: column 6, a blank and 4 more make
    // 11.
    if (!lineEmpty && column + 1 + word.size() > width) {
      out += '\n' + std::string(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
  }
  return out + '\n';
}

class CHelpFormatter : public CLI::Formatter {
 public:
  // A narrow terminal gives the descriptions the room: a longer name then has its own line.
  explicit CHelpFormatter(size_t columns) : width(columns) { column_width(width >= 70 ? 28 : 16); }
  std::string make_option_desc(const CLI::Option* opt) const override {
    // What the name column leaves over: 80 columns give 80 - 28 = 52. The test also keeps the
    // unsigned subtraction from wrapping on a very small width.
    const size_t room = width > get_column_width() + 20 ? width - get_column_width() : 20;
    std::string text = Reflow(opt->get_description(), room);
    // Reflow ends its text with a newline, and CLI11 ends the option's line itself; both would
    // leave an empty line.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string make_group(std::string group, bool is_positional, std::vector<const CLI::Option*> opts) const override {
    std::string out = "\n" + Reflow(group + ":", width);
    for (const CLI::Option* opt : opts) out += make_option(opt, is_positional);
    return out;
  }
  std::string make_description(const CLI::App* app) const override {
    const std::string text = app->get_description();
    // Reflow has already ended the last line, so this newline makes a blank line after the
    // description.
    return text.empty() ? text : Reflow(text, width) + "\n";
  }
  std::string make_footer(const CLI::App* app) const override {
    const std::string text = app->get_footer();
    return text.empty() ? text : Reflow(text, width);
  }

 private:
  size_t width;
};

}  // namespace

const std::string& ShortHelp() {
  static const std::string text = kShortHelp;
  return text;
}

size_t HelpWidth() {
  // 0 stands for not known yet, and each source below is tried only while it is still 0. A
  // terminal may itself report 0 columns.
  size_t width = 0;
  struct winsize size {};
  if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) width = size.ws_col;
  if (width == 0) {
    // Text that is not a number gives 0 and so falls through to 80.
    if (const char* columns = std::getenv("COLUMNS")) width = static_cast<size_t>(std::strtoul(columns, nullptr, 10));
  }
  if (width == 0) width = 80;
  return width < 40 ? 40 : width;
}

std::vector<CHelpBlock> HelpBlocks(const std::string& text) {
  std::vector<CHelpBlock> blocks;
  const std::vector<std::string> lines = LinesOf(text);
  bool blank = false;
  for (size_t at = 0; at < lines.size();) {
    // Several blank lines in a row leave a single mark on the next block, and those after the last
    // block are dropped.
    if (lines[at].find_first_not_of(' ') == std::string::npos) {
      blank = true;
      ++at;
      continue;
    }
    CHelpBlock b;
    if (lines[at][0] == ' ') {
      b = Entry(lines, at);
    } else {
      // Takes at least one line, since the current one is neither blank nor indented, so the outer
      // loop moves on.
      for (; at < lines.size() && !lines[at].empty() && lines[at][0] != ' '; ++at) AddWords(b.words, lines[at]);
    }
    b.blankBefore = blank;
    blank = false;
    blocks.push_back(std::move(b));
  }
  return blocks;
}

std::string Reflow(const std::string& text, size_t width) {
  std::string out;
  for (const CHelpBlock& b : HelpBlocks(text)) {
    if (b.blankBefore) out += '\n';
    if (!b.entry) {
      out += Fill(b.words, 0, width);
    } else if (width < b.hang + 30) {
      // Too narrow for the table's column: the label on its line, the text below it.
      const size_t indent = b.lead.find_first_not_of(' ');
      // For example, a hang of 28 on 50 columns would leave only 22 for the text, so it goes four
      // columns past the label's indent instead.
      out += Fill(b.label, indent, width);
      if (!b.words.empty()) out += Fill(b.words, indent + 4, width);
    } else if (b.lead.size() > b.hang || b.words.empty()) {
      // The lead has no room for words after it, so they start on the next line, at the column
      // they would hang at.
      out += b.lead + '\n';
      if (!b.words.empty()) out += Fill(b.words, b.hang, width);
    } else {
      // The lead is exactly hang columns wide here, so the words begin in line with those below.
      out += Fill(b.words, b.hang, width, &b.lead);
    }
  }
  return out;
}

std::shared_ptr<CLI::Formatter> HelpFormatter(size_t width) { return std::make_shared<CHelpFormatter>(width); }

}  // namespace qm::cli
