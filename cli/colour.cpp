/*
 * Turns the user's colour choice into escape strings read once from terminfo, then wraps pieces of
 * text in them. Decide must run before Paint has any effect: it fills one string per role and sets
 * the flag that Paint tests. Until then, or when Decide gives up, Paint hands text back unchanged.
 */
#include "colour.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

// terminfo's header defines macros with common names (lines, columns); it is kept to this file.
#include <curses.h>
#include <term.h>

namespace qm::cli {

namespace {

// A capability's text, or empty when the terminal has none.
std::string Capability(const char* name) {
  char* value = ::tigetstr(const_cast<char*>(name));
  // tigetstr has two failure values: null for a capability the terminal lacks, and -1 for a name
  // that is not a string capability.
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return std::string();
  return value;
}

std::string Foreground(const std::string& setaf, int colour) {
  if (setaf.empty()) return std::string();
  // tiparm returns a pointer into storage that later calls reuse, so the text is copied into a
  // string at once.
  const char* text = ::tiparm(setaf.c_str(), colour);
  return text ? text : std::string();
}

}  // namespace

bool ParseColourWhen(const std::string& text, ColourWhen& when) {
  if (text == "auto" || text == "tty" || text == "if-tty") when = ColourWhen::Auto;
  else if (text == "always" || text == "yes" || text == "force") when = ColourWhen::Always;
  else if (text == "never" || text == "no" || text == "none") when = ColourWhen::Never;
  else return false;
  // On an unknown word the function has already returned false, with when left as it was.
  return true;
}

void CColours::Decide(ColourWhen when, int fd) {
  // Cleared first, so every early return below leaves colour off, even after an earlier call had
  // turned it on.
  on = false;
  if (when == ColourWhen::Never) return;
  const char* term = std::getenv("TERM");
  if (when == ColourWhen::Auto) {
    const char* noColour = std::getenv("NO_COLOR");
    if (noColour && *noColour) return;
    if (!::isatty(fd) || !term || !*term || std::strcmp(term, "dumb") == 0) return;
  }
  int error = 0;
  // Always: a pipe is coloured as the terminal it will reach, an ANSI one without TERM.
  const char* described = term && *term && std::strcmp(term, "dumb") != 0 ? term : "ansi";
  // With a null error pointer setupterm would print a message and exit the program on failure;
  // given one, it returns. An unknown TERM then means no colour for Auto, and a second try with
  // "ansi" for Always.
  if (::setupterm(const_cast<char*>(described), fd, &error) != OK) {
    if (when == ColourWhen::Auto || ::setupterm(const_cast<char*>("ansi"), fd, &error) != OK) return;
  }
  const std::string setaf = Capability("setaf");
  reset = Capability("sgr0");
  // Without a reset string a colour would run on into the text after it, so both are required.
  // Bold may be empty.
  if (setaf.empty() || reset.empty()) return;
  const std::string bold = Capability("bold");
  path = Foreground(setaf, COLOR_MAGENTA);
  lineNumber = Foreground(setaf, COLOR_GREEN);
  separator = Foreground(setaf, COLOR_CYAN);
  match = bold + Foreground(setaf, COLOR_RED);
  header = bold;
  hunk = Foreground(setaf, COLOR_CYAN);
  removed = Foreground(setaf, COLOR_RED);
  added = Foreground(setaf, COLOR_GREEN);
  on = true;
}

// Inside the class the name Paint means this method, so the parameter's type needs the word enum.
std::string CColours::Paint(enum Paint role, const std::string& text) const {
  if (!on || text.empty()) return text;
  const std::string* start = &match;
  switch (role) {
    case Paint::Path: start = &path; break;
    case Paint::LineNumber: start = &lineNumber; break;
    case Paint::Separator: start = &separator; break;
    case Paint::Match: start = &match; break;
    case Paint::Header: start = &header; break;
    case Paint::Hunk: start = &hunk; break;
    case Paint::Removed: start = &removed; break;
    case Paint::Added: start = &added; break;
  }
  return *start + text + reset;
}

}  // namespace qm::cli
