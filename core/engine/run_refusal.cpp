#include "engine/run_refusal.h"

#include <algorithm>

#include "engine/prepared_run.h"
#include "settings/buffer_settings.h"

namespace qm {

namespace {

constexpr const char* kMessageCaption = "Message";  // as ShowMessage gives it
constexpr const char* kQMCaption = "QM message";

CRunRefusal Refused(RefusalKind kind, std::string text, std::string caption) {
  CRunRefusal refusal;
  refusal.kind = kind;
  refusal.text = std::move(text);
  refusal.caption = std::move(caption);
  return refusal;
}

// The error as the user wrote the pattern: a whole-word search added its wrap on both sides,
// which the offset should not count.
CompileError AsTheUserWroteIt(const CSearchOptions& search, const CompileError& error) {
  CompileError shown = error;
  if (search.wholeWord && search.IsWrapped()) {
    const size_t prefix = search.wordPrefix.Length();
    const size_t written = search.pattern.size() - prefix - search.wordSuffix.Length();
    shown.offset = std::min(shown.offset > prefix ? shown.offset - prefix : 0, written);
  }
  return shown;
}

CRunRefusal CheckPattern(const CPreparedRun& prepared, bool withLetters) {
  const CSearchOptions& search = prepared.Options();
  // The pattern was compiled once, with the run's options; the start's check judges it as
  // written, which only x and u can make differ (the other letters change no syntax).
  CompileError asWritten;
  bool valid = false;
  if (!search.extended && !search.utf) {
    valid = prepared.PatternCompiled();
    asWritten = prepared.PatternError();
  } else {
    valid = CRegexp::CompilesAsWritten(search.pattern, &asWritten);
  }
  CRunRefusal refusal = Refused(RefusalKind::None, "", "");
  if (valid && (prepared.PatternCompiled() || !withLetters)) return refusal;
  refusal.caption = kQMCaption;
  if (valid) {
    refusal.kind = RefusalKind::PatternWithLetters;
    refusal.error = AsTheUserWroteIt(search, prepared.PatternError());
    refusal.text = "Regexp error!\r\n" + CompileErrorText("pattern", prepared.PatternError());
    return refusal;
  }
  // The box names the pattern as written, as the check judged it; the cause given with it is
  // the one the run's own compile met, where it met one.
  refusal.kind = RefusalKind::Pattern;
  refusal.asWrittenOnly = prepared.PatternCompiled();
  refusal.error = AsTheUserWroteIt(search, refusal.asWrittenOnly ? asWritten : prepared.PatternError());
  refusal.text = asWritten.message.empty() ? "Regexp error!" : "Regexp error!\r\n" + CompileErrorText("pattern", asWritten);
  return refusal;
}

}  // namespace

CRunRefusal CheckRun(const CPreparedRun& prepared, int itemCount, bool withLetters) {
  const CSearchOptions& search = prepared.Options();
  const Purpose purpose = prepared.RunPurpose();
  if (purpose != Purpose::Search && !Rewrites(purpose))
    return Refused(RefusalKind::Purpose, "A run searches, replaces or shows what a replace would do.", kQMCaption);
  if (!search.inContent && !search.inFileNames && !search.inDirNames)
    return Refused(RefusalKind::NothingToSearch,
                   "Attention! No checkbox checked at WHAT page!\r\n                   Nothing to search for.",
                   kMessageCaption);
  if (search.pattern.empty()) return Refused(RefusalKind::NoPattern, "No phrase choosen!", kMessageCaption);
  if (itemCount <= 0) return Refused(RefusalKind::NoItems, "No file choosen!", kMessageCaption);
  if (CRunRefusal refusal = CheckPattern(prepared, withLetters); !refusal.Ready()) return refusal;
  if (!prepared.Buffer().IsValid()) return Refused(RefusalKind::Buffer, kBufferOverlapMessage, kQMendMessageCaption);
  // A replacement that cannot be built would otherwise fail at the first accepted occurrence,
  // in the middle of a file.
  if (prepared.Replacing() && prepared.PatternCompiled() && !prepared.Replacement().valid) {
    const CompileError cause{prepared.Replacement().error, prepared.Replacement().errorOffset};
    CRunRefusal refusal = Refused(RefusalKind::Replacement,
                                  std::string(kReplacementErrorMessage) + "\r\n" + CompileErrorText("replacement", cause),
                                  kQMCaption);
    refusal.error = cause;
    return refusal;
  }
  return Refused(RefusalKind::None, "", "");
}

}  // namespace qm
