// The manual page qmend(1): the options as --help declares them, the rules of its footer put
// where a reader of manual pages looks for them, and the sections people read first
// (examples, environment, files) written for the page.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "help.h"

namespace qm::cli {

namespace {

constexpr const char* kName = "qmend \\- find and replace Perl regular expressions in file contents and names";

constexpr const char* kSynopsis =
    ".B qmend\n[\\fIOPTION\\fR]... \\fIPATTERN\\fR [\\fIPATH\\fR]...\n.br\n"
    ".B qmend \\-r\n\\fIREPLACEMENT\\fR [\\fIOPTION\\fR]... \\fIPATTERN\\fR [\\fIPATH\\fR]...\n.br\n"
    ".B qmend \\-\\-list\n[\\fIOPTION\\fR]... \\fIPATH\\fR...\n.br\n"
    ".B qmend \\-\\-wipe\n[\\fIOPTION\\fR]... \\fIPATH\\fR...\n.br\n"
    ".B qmend \\-\\-undo\n[\\fIID\\fR]\n.br\n"
    ".B qmend \\-\\-history\n";

// Each: the command, then what it does.
const std::vector<std::pair<const char*, const char*>> kExamples = {
    {"qmend 'fo+' src", "Prints each line of the files below src that holds a match, as grep -rn does."},
    {"qmend -i -w todo .", "Any case, whole words only, in the current folder and below."},
    {"qmend -l TODO .", "Only the paths of the files that hold it."},
    {"qmend -r '${1}_type' '(\\w+)_t' src",
     "Replaces size_t by size_type, showing each occurrence in its context and asking: y replace, n skip, "
     "f leave the rest of the file, q cancel, a all that follow."},
    {"qmend -y -r new old src", "Replaces every occurrence without asking."},
    {"qmend --dry-run -r new old src > change.diff",
     "Changes nothing and writes the change as a unified diff that git apply takes."},
    {"qmend --dry-run --format json -r new old src", "The same as JSON events, each match with its replacement."},
    {"qmend -F -r 'C:\\temp' price notes.txt",
     "Pattern and replacement as plain texts: writes C:\\temp, not a tab character."},
    {"qmend --names -r .txt '\\.text$' .", "Renames every file whose name ends in .text."},
    {"echo 'a cat' | qmend -r dog cat", "A filter, as sed: the changed text goes to standard output."},
    {"qmend --list --why src", "The files a run would read, and the rule that leaves each other one out."},
    {"qmend --undo", "Takes the last replacing run back, each file only while it is as the run left it."},
};

const std::vector<std::pair<const char*, const char*>> kEnvironment = {
    {"NO_COLOR", "When set and not empty, --color auto colours nothing."},
    {"TERM", "The terminal's terminfo entry gives the colours; dumb gives none."},
    {"COLUMNS", "The width --help is wrapped to when standard output is not a terminal (default 80)."},
    {"TMPDIR", "Where a filter holds standard input while the run goes over it (default /tmp)."},
    {"XDG_STATE_HOME", "The undo journal is kept in $XDG_STATE_HOME/quillmend (default ~/.local/state/quillmend)."},
    {"HOME, XDG_CONFIG_HOME", "Where git's global excludes file is looked for when git's configuration names none."},
};

const std::vector<std::pair<const char*, const char*>> kFiles = {
    {".gitignore, .git/info/exclude, .ignore, .quillmendignore",
     "The rules of what a folder walk leaves out (--no-ignore reads none; --list --why names the rule)."},
    {"~/.config/git/ignore", "git's global excludes file, when core.excludesFile names none."},
    {"$XDG_STATE_HOME/quillmend/", "The undo journal: one folder per run, private to the user."},
    {"quillmendtmp.vek", "The new copy of a file being rewritten, in the file's own folder, until it takes its place."},
};

constexpr const char* kSeeAlso =
    ".BR grep (1),\n.BR rg (1),\n.BR sed (1),\n.BR sd (1),\n.BR perlre (1),\n.BR pcre2pattern (3),\n"
    ".BR gitignore (5),\n.BR git\\-check\\-ignore (1)\n";

// text as roff reads it as plain text: a backslash and a minus as themselves, a line that
// begins with a control character kept as text, and every other character than ASCII by its
// Unicode name (groff's \[uXXXX]).
std::string Roff(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((out.empty() || out.back() == '\n') && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else if (c < 0x80) out += static_cast<char>(c);
    else {
      // A UTF-8 sequence: its code point.
      const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      uint32_t code = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
      for (size_t k = 1; k < n && i + 1 < text.size(); ++k) code = (code << 6) | (text[++i] & 0x3F);
      char name[16];
      std::snprintf(name, sizeof name, "\\[u%04X]", code);
      out += name;
    }
  }
  return out;
}

std::string Bold(const std::string& text) { return "\\fB" + Roff(text) + "\\fR"; }

// Tagged paragraphs: each tag bold, its text below it.
std::string Tagged(const std::vector<std::pair<const char*, const char*>>& entries) {
  std::string out;
  for (const auto& [tag, text] : entries) out += ".TP\n" + Bold(tag) + "\n" + Roff(text) + "\n";
  return out;
}

// The option's names and value as the left column of --help shows them ("-r, --replace TEXT").
std::string OptionTag(const CLI::Option* opt) {
  std::string tag;
  if (opt->get_positional()) return "\\fI" + Roff(opt->get_name()) + "\\fR";
  for (const std::string& name : opt->get_snames()) tag += (tag.empty() ? "" : ", ") + Bold("-" + name);
  for (const std::string& name : opt->get_lnames()) tag += (tag.empty() ? "" : ", ") + Bold("--" + name);
  std::string value = opt->get_option_text();
  if (value.empty() && opt->get_type_size() != 0) value = opt->get_type_name();
  if (!value.empty()) tag += " \\fI" + Roff(value) + "\\fR";
  return tag;
}

// OPTIONS: the options of each group of --help, in its order.
std::string Options(const CLI::App& app) {
  std::string out = ".SH OPTIONS\n.SS Arguments\n";
  for (const CLI::Option* opt : app.get_options([](const CLI::Option* o) { return o->get_positional(); }))
    out += ".TP\n" + OptionTag(opt) + "\n" + Roff(opt->get_description()) + "\n";
  for (const std::string& group : app.get_groups()) {
    const auto opts = app.get_options(
        [&group](const CLI::Option* o) { return o->get_group() == group && o->nonpositional(); });
    if (group.empty() || opts.empty()) continue;
    out += ".SS \"" + Roff(group) + "\"\n";
    for (const CLI::Option* opt : opts) out += ".TP\n" + OptionTag(opt) + "\n" + Roff(opt->get_description()) + "\n";
  }
  return out;
}

// Blocks of a help text as paragraphs and tagged entries.
std::string Blocks(const std::vector<CHelpBlock>& blocks) {
  std::string out;
  for (const CHelpBlock& b : blocks) {
    if (b.entry) out += ".TP\n" + Roff(b.label) + "\n" + Roff(b.words) + "\n";
    else out += ".PP\n" + Roff(b.words) + "\n";
  }
  return out;
}

// The footer's groups of blocks (each begins after a blank line), by where they go: the exit
// status and the undo journal to their own sections, the rest to the description.
struct CFooterParts {
  std::vector<CHelpBlock> description, exitStatus, journal;
};

CFooterParts FooterParts(const std::string& footer) {
  CFooterParts parts;
  std::vector<CHelpBlock>* to = &parts.description;
  for (const CHelpBlock& b : HelpBlocks(footer)) {
    if (b.blankBefore) {
      to = &parts.description;
      if (!b.entry && b.words.rfind("Exit status:", 0) == 0) to = &parts.exitStatus;
      if (!b.entry && b.words.rfind("Undo journal:", 0) == 0) to = &parts.journal;
    }
    to->push_back(b);
  }
  return parts;
}

}  // namespace

std::string ManPage(const CLI::App& app, const std::string& version) {
  std::string page = ".\\\" The manual page of qmend, written by the build from the program's own declarations.\n";
  page += ".TH QMEND 1 \"\" \"qmend " + Roff(version) + "\" \"User Commands\"\n";
  // Left-aligned and unhyphenated: option names and paths must not break at a hyphen.
  page += ".nh\n.ad l\n";
  page += ".SH NAME\n" + std::string(kName) + "\n.SH SYNOPSIS\n" + kSynopsis;
  // The description's first paragraph is the name's line again.
  std::vector<CHelpBlock> description = HelpBlocks(app.get_description());
  if (!description.empty()) description.erase(description.begin());
  const CFooterParts footer = FooterParts(app.get_footer());
  page += ".SH DESCRIPTION\n" + Blocks(description) + Blocks(footer.description);
  page += Options(app);
  page += ".SH EXAMPLES\n" + Tagged(kExamples);
  page += ".SH \"EXIT STATUS\"\n" + Blocks(footer.exitStatus);
  page += ".SH ENVIRONMENT\n" + Tagged(kEnvironment);
  page += ".SH FILES\n" + Tagged(kFiles) + Blocks(footer.journal);
  page += ".SH \"SEE ALSO\"\n" + std::string(kSeeAlso);
  return page;
}

}  // namespace qm::cli
