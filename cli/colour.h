// The colours of qmend's results, taken from the terminal's own description (terminfo), so that
// a terminal that cannot show them gets none and no stray escape bytes.
#pragma once

#include <string>

namespace qm::cli {

enum class ColourWhen { Auto, Always, Never };

// The roles a result line's parts play.
// Header, Hunk, Removed and Added are the parts of a diff: its file headers, its "@@" lines and
// its "-" and "+" lines.
enum class Paint { Path, LineNumber, Separator, Match, Header, Hunk, Removed, Added };

class CColours {
 public:
  CColours() = default;
  // Decides once whether output on fd is coloured. Auto: only when fd is a terminal, NO_COLOR is
  // not set (to anything but the empty text) and TERM is neither unset nor "dumb". Always
  // colours even a pipe, with the capabilities of TERM (or of an ANSI terminal without one).
  void Decide(ColourWhen when, int fd);
  bool On() const { return on; }
  // text in the colour of role, or text itself when colour is off.
  std::string Paint(Paint role, const std::string& text) const;

 private:
  bool on = false;
  std::string path, lineNumber, separator, match, header, hunk, removed, added, reset;
};

// "auto", "always" or "never" (also "yes"/"no"/"tty"/"none" as other tools accept them).
bool ParseColourWhen(const std::string& text, ColourWhen& when);

}  // namespace qm::cli
