/*
 * Builds a run's state in one call, clearing old results first so that a pattern that fails to
 * compile leaves no stale prefilter, margin or replacement.
 */
#include "engine/prepared_run.h"

namespace qm {

bool CPreparedRun::Prepare(const CSearchOptions& givenOptions, const CBufferSettings& givenBuffer, Purpose givenPurpose) {
  purpose = givenPurpose;
  options = givenOptions;
  // Overrides the caller's value: 1 for a search, 0 for a dry run too.
  options.searchOnly = purpose == Purpose::Search ? 1 : 0;
  buffer = givenBuffer;
  replacement = ParsedReplacement();
  prefilter = CPrefilter();
  margin = 0;
  ready = pattern.Compile(options.pattern.c_str(), options.ModifierText().c_str());
  if (!ready) return false;
  prefilter = CPrefilter(options.pattern, options.ModifierText());
  margin = static_cast<size_t>(pattern.MaxLookbehind() + pattern.MaxCharBytes());
  // Parsed against the compiled pattern, so it must follow Compile.
  replacement = pattern.ParseReplacement(options.replacement.c_str());
  // Never start replacing with a text that cannot be built.
  if (Replacing() && !replacement.valid) ready = false;
  return ready;
}

}  // namespace qm
