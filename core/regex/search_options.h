// What the user searches for and where: the pattern, the replacement and the options, with
// their defaults; the whole-word edit of the pattern and the pattern test.
#pragma once

#include <string>

#include "foundation/text_buffer.h"

namespace qm {

struct CSearchOptions {
  std::string pattern = "(qmend +is +)cool";
  std::string replacement = "$1the BEST";
  int searchOnly = 1;
  int inFileNames = 0;
  int inContent = 0;
  int ignoreCase = 1;
  int inDirNames = 0;
  int multiline = 0;
  int wholeWord = 0;
  int dotAll = 0;
  int extended = 0;
  // UTF-8 mode (also on for a pattern that begins with "(*UTF)"): characters, not bytes.
  int utf = 0;
  // Which files that begin with a UTF-16 byte order mark are searched as their text (and
  // written back in their own encoding): kUtf16InUtf8Mode only in UTF-8 mode (the desktop
  // program's rule), kUtf16Always in either mode (qmend's --encoding auto, as rg reads them);
  // kUtf16Never: every file is bytes.
  static constexpr int kUtf16Never = 0, kUtf16InUtf8Mode = 1, kUtf16Always = 2;
  int decodeUtf16 = kUtf16InUtf8Mode;
  bool DecodesUtf16(bool utf8Mode) const {
    return decodeUtf16 == kUtf16Always || (decodeUtf16 == kUtf16InUtf8Mode && utf8Mode);
  }
  CTextBuffer wordPrefix{"\\b"};
  CTextBuffer wordSuffix{"\\b"};

  // "nRS" followed by i, m, s, x, u for the options that are on, in that order.
  std::string ModifierText() const;
  // Wraps the pattern in wordPrefix/wordSuffix or unwraps it, following wholeWord. Leading
  // start-of-pattern items such as "(*UTF)" stay in front, where alone they count.
  void ApplyWholeWord();
  // True when the pattern begins with wordPrefix and ends with wordSuffix (ignoring case).
  bool IsWrapped() const;
  // GroupCount of the pattern compiled without modifier letters; 0 when it fails or is empty.
  int TestCompile() const;
  bool IsPatternValid() const { return !pattern.empty() && TestCompile() > 0; }
  // The "Test regexp!" button: one of three messages, caption "QMend Message".
  void TestPattern() const;
};

inline constexpr const char* kQMendMessageCaption = "QMend Message";

}  // namespace qm
