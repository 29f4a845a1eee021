// What a run prepares once, at its start, and every pass then only reads: the pattern compiled
// with its options, the replacement parsed against it, where a match can start, and the
// buffer settings. Nothing here changes while the run goes on, so passes on several threads
// may share one.
#pragma once

#include <cstddef>
#include <string>

#include "engine/literal_search.h"
#include "regex/regexp.h"
#include "regex/search_options.h"
#include "settings/buffer_settings.h"

namespace qm {

// Where in a buffer a match can start, judged before the pattern is asked. It never decides a
// match: it only says that none can begin before a position. Today a plain, case-sensitive
// literal's next occurrence; without one every position can.
class CStartFinder {
 public:
  CStartFinder() = default;
  explicit CStartFinder(const CSearchOptions& options);
  // Moves the search forward only where it knows something.
  bool Skips() const { return !literal.Empty(); }
  // The first position >= from in buffer[0, end) where a match can start. At the end, where
  // only a prefix of a match still fits, the position where that prefix may begin (the bytes
  // after end may complete it).
  size_t FirstPossibleStart(const char* buffer, size_t from, size_t end) const;

 private:
  CLiteralSearch literal;
};

class CPreparedRun {
 public:
  CPreparedRun() = default;
  CPreparedRun(const CPreparedRun&) = delete;
  CPreparedRun& operator=(const CPreparedRun&) = delete;

  // Takes the settings, compiles the pattern with the options' letters and parses the
  // replacement. True when the run can go: the pattern compiled, and a replacing run's
  // replacement is valid (the buffer settings are judged by their own check).
  bool Prepare(const CSearchOptions& options, const CBufferSettings& buffer);
  bool Ready() const { return ready; }

  const CSearchOptions& Options() const { return options; }
  const CBufferSettings& Buffer() const { return buffer; }
  const CRegexp& Pattern() const { return pattern; }
  bool PatternCompiled() const { return pattern.IsCompiled(); }
  // PCRE2's message and offset when the pattern did not compile.
  const CompileError& PatternError() const { return pattern.LastCompileError(); }
  const ParsedReplacement& Replacement() const { return replacement; }
  bool Replacing() const { return !options.searchOnly; }
  const CStartFinder& Starts() const { return starts; }
  // The bytes a refill keeps before the search position: the longest look-behind and the one
  // character that "\b" looks at.
  size_t Margin() const { return margin; }
  bool Utf() const { return pattern.IsUtf(); }

 private:
  CSearchOptions options;
  CBufferSettings buffer;
  CRegexp pattern;
  ParsedReplacement replacement;
  CStartFinder starts;
  size_t margin = 0;
  bool ready = false;
};

}  // namespace qm
