/*
 * Keeps a path's shown form once it is asked for, and writes out a file's collected bytes with
 * each spill's text put back where it was appended.
 */
#include "sinks/sink.h"

#include "sinks/spill.h"

namespace qm::cli {

void CFilePath::Set(const std::string& runPath, const Show& show, const NamedBy* named) {
  path = runPath;
  shownBy = &show;
  namedBy = named;
  made = false;
}

const std::string& CFilePath::Shown() const {
  if (!made) {
    shown = (*shownBy)(path);
    made = true;
  }
  return shown;
}

CFileOutput::CFileOutput() = default;
CFileOutput::~CFileOutput() = default;

void CFileOutput::Append(std::unique_ptr<CSpill> spill) { spills.emplace_back(text.size(), std::move(spill)); }

void CFileOutput::WriteTo(const Emit& emit) {
  size_t at = 0;
  // With text "abcdef" and a spill appended at 4, emit gets "abcd", the spill's pieces, then "ef".
  for (auto& [where, spill] : spills) {
    if (where > at) emit(text.substr(at, where - at));
    spill->Drain(emit);
    at = where;
  }
  if (at == 0 && !text.empty()) emit(text);
  else if (at > 0 && at < text.size()) emit(text.substr(at));
  text.clear();
  spills.clear();
  stopReading = opensGroup = selected = false;
  withheld.clear();
}

}  // namespace qm::cli
