// Why a run would not start, as a value: what was refused, the message that says so, and for a
// pattern PCRE2's own message and offset. A front end shows it once, in its own way: the
// desktop program as a message box (CRun::Start shows it), qmend on standard error.
#pragma once

#include <string>

#include "regex/regexp.h"

namespace qm {

class CPreparedRun;

enum class RefusalKind {
  None,             // nothing refused: the run is ready
  NotPrepared,      // no settings were given (no Prepare yet)
  Purpose,          // the purpose is not a run's (a run searches, replaces or dry-runs)
  NothingToSearch,  // neither contents nor names are searched
  NoPattern,        // the pattern is empty
  NoItems,          // the item list is empty
  // The pattern does not compile as written: error is PCRE2's, from the compile with the run's
  // letters where that fails too, else from the pattern as written (asWrittenOnly).
  Pattern,
  // The pattern compiles as written but not with the letters the run adds (x, u). The
  // desktop's start never refused it: its Start asks its questions and then fails to initialise
  // ("Initialization error!"); qmend refuses it with PCRE2's cause.
  PatternWithLetters,
  Buffer,       // the buffer settings do not hold together
  Replacement,  // a replacing run's replacement cannot be built
};

struct CRunRefusal {
  RefusalKind kind = RefusalKind::NotPrepared;
  // The message and caption of the box that shows it (empty for NotPrepared).
  std::string text;
  std::string caption;
  // Pattern, PatternWithLetters: PCRE2's message, and its offset in the pattern as the user
  // wrote it (a whole-word search's wrap around it not counted). Replacement: what is wrong
  // with the replacement, and where in it (text then ends with a line that says so).
  CompileError error;
  // Pattern: the pattern compiles with the run's letters; only as written (which the start's
  // check judges, without any letter) it does not.
  bool asWrittenOnly = false;

  bool Ready() const { return kind == RefusalKind::None; }
  bool OfPattern() const { return kind == RefusalKind::Pattern || kind == RefusalKind::PatternWithLetters; }
};

// Shown (caption "QM message") when a replacing run is refused because its replacement text
// cannot be built.
inline constexpr const char* kReplacementErrorMessage =
    "Error in the replacement text!\r\n"
    "A \"$\" must be followed by \"&\", \"`\", \"'\" or the number of a group of the pattern,\r\n"
    "and a \"\\\" cannot end the text (write \"\\\\\" for a backslash, \"\\$\" for a dollar sign).";

// The checks before a run, in the order the user meets them, over what was prepared and the
// number of items: the first that fails, or kind None. Without withLetters a pattern that only
// the run's letters break passes (see PatternWithLetters).
CRunRefusal CheckRun(const CPreparedRun& prepared, int itemCount, bool withLetters);

}  // namespace qm
