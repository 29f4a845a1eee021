#include <cerrno>
#include <cstring>

#include "engine/name_pass.h"
#include "foundation/path.h"
#include "foundation/replaceable.h"
#include "foundation/text_buffer.h"
#include "platform/dir_ops.h"

namespace qm {

int CNamePass::Run(const std::string& path, const CItemOrigin& origin) {
  const std::string item = WithoutTrailingSlashes(path);
  const std::string name = ItemName(item);
  const bool replacing = run.Replacing();

  bool skipped = false;
  int found = 0;
  size_t h = 0;
  size_t emptyAt = std::string::npos;
  std::string newName;
  Match m;
  while (host.Running()) {
    unsigned flags = h == emptyAt ? kNotEmptyAtStart : kNone;
    if (h > name.size() || run.Pattern().Search(name.data(), name.size(), h, flags, m) != SearchResult::Found) break;
    const size_t s = m.start, L = m.Length();
    ++found;
    std::string piece;
    if (replacing) piece = ExpandReplacement(run.Replacement(), name.data(), m, s, name.size());
    const Decision decision = host.NameOccurrence(name, s, L, replacing ? &piece : nullptr);
    skipped = decision == Decision::SkipItem || decision == Decision::Cancel;
    if (replacing && !skipped) {
      newName.append(name, h, s - h);
      if (decision == Decision::Accept) newName += piece;
      else newName.append(name, s, L);
    }
    h = m.end;
    emptyAt = L == 0 ? h : std::string::npos;
    if (skipped) break;
  }
  if (!host.Running() || host.ItemSkipRequested()) skipped = true;
  if (replacing && h <= name.size()) newName.append(name, h, std::string::npos);

  host.Report(found > 0 ? "found in filename: " + NumberText(found) : std::string("  pattern not found in filename"));
  if (!replacing || found == 0) return found;
  if (skipped) {
    host.Report("  skipped");
    return found;
  }
  // A "/" in the new name would move the item elsewhere: only what follows the last one
  // counts. A name that comes out empty (or "." / "..") cannot be given.
  CPathParts newParts;
  SplitPath(newName, newParts);
  const std::string& finalName = newParts.name;
  bool refused = false;
  int cause = EINVAL;
  std::string journalCause;
  const bool renamed = Rename(item, name, finalName, origin, cause, refused, journalCause);
  host.Report(renamed ? "  renamed." : "  renamimg error");
  if (renamed) {
    host.ItemRenamed(path, finalName);
  } else if (refused) {
    host.Fail(FailureKind::Refused, path, kRefusedLinkCause);
  } else {
    const std::string why = !journalCause.empty() ? journalCause
                            : cause == EEXIST     ? "the new name " + finalName + " is taken"
                                                  : std::strerror(cause);
    host.Fail(FailureKind::Rename, path, why);
    host.RenameFailed(path, finalName, why);
  }
  return found;
}

bool CNamePass::Rename(const std::string& item, const std::string& name, const std::string& finalName,
                       const CItemOrigin& origin, int& cause, bool& refused, std::string& journalCause) {
  if (finalName.empty() || finalName == "." || finalName == "..") return false;
  // The item is renamed in its own folder, reached without following a link below the part
  // of the path that may be resolved, and it must still be there.
  std::string entry;
  os::CFd folder = os::OpenParent(item, origin.trusted, entry);
  if (!folder) {
    cause = errno;
    refused = RefusedByOrigin(cause, origin);
    return false;
  }
  if (!IsReplaceable(folder.Get(), entry, true)) {
    cause = errno;
    return false;
  }
  if (finalName == name) return true;  // every occurrence kept: the item bears its own name again
  if (run.DryRun()) {
    // The refusals of the rename itself come first, as there.
    if (os::NameFitsAt(folder.Get(), finalName) && host.PlanRename(folder.Get(), entry, finalName)) return true;
    cause = errno;
    return false;
  }
  // The pair is on the journal's disk before the name changes; a rename it cannot record is
  // not made.
  journal::CJournal* journal = host.Journal();
  const int record = journal ? journal->BeforeRename(folder.Get(), entry, finalName) : -1;
  if (record == 0) {
    cause = errno;
    journalCause = journal->RefusalText();
    return false;
  }
  // Never onto an existing entry: rename(2) would silently destroy it.
  if (!os::RenameAtNoReplace(folder.Get(), entry, folder.Get(), finalName)) {
    cause = errno;
    if (journal) journal->Renamed(record, false);
    return false;
  }
  if (journal) journal->Renamed(record, true);
  host.FolderChanged(folder.Get(), item);
  return true;
}

}  // namespace qm
