// What a run prepares once, at its start, and every pass then only reads: the pattern compiled
// with its options, the replacement parsed against it, the prefilter that says where a match
// can start, and the buffer settings. Nothing here changes while the run goes on, so passes on several threads
// may share one.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/purpose.h"
#include "regex/prefilter.h"
#include "regex/regexp.h"
#include "regex/search_options.h"
#include "settings/buffer_settings.h"

namespace qm {

class CPreparedRun {
 public:
  CPreparedRun() = default;
  CPreparedRun(const CPreparedRun&) = delete;
  CPreparedRun& operator=(const CPreparedRun&) = delete;

  // Takes the settings, compiles the pattern with the options' letters and parses the
  // replacement. True when the run can go: the pattern compiled, and a replacing run's
  // replacement is valid (the buffer settings are judged by their own check). The options'
  // searchOnly is set to follow purpose, which alone says whether the run replaces.
  bool Prepare(const CSearchOptions& givenOptions, const CBufferSettings& givenBuffer, Purpose givenPurpose);
  bool Ready() const { return ready; }

  Purpose RunPurpose() const { return purpose; }
  const CSearchOptions& Options() const { return options; }
  const CBufferSettings& Buffer() const { return buffer; }
  const CRegexp& Pattern() const { return pattern; }
  bool PatternCompiled() const { return pattern.IsCompiled(); }
  // PCRE2's message and offset when the pattern did not compile.
  const CompileError& PatternError() const { return pattern.LastCompileError(); }
  const ParsedReplacement& Replacement() const { return replacement; }
  // A dry run replaces as a real one does, but writes and renames nothing.
  bool Replacing() const { return Rewrites(purpose); }
  bool DryRun() const { return purpose == Purpose::DryRun; }
  // Searches as the pattern does, asking PCRE2 only where a match can start.
  const CPrefilter& Prefilter() const { return prefilter; }
  // The bytes a refill keeps before the search position: the longest look-behind and the one
  // character that "\b" looks at.
  size_t Margin() const { return margin; }
  bool Utf() const { return pattern.IsUtf(); }

 private:
  Purpose purpose = Purpose::Search;
  CSearchOptions options;
  CBufferSettings buffer;
  CRegexp pattern;
  ParsedReplacement replacement;
  CPrefilter prefilter;
  size_t margin = 0;
  bool ready = false;
};

}  // namespace qm
