// The name engine: the last component of an item's path, searched and rebuilt whole, then
// the item renamed in its own directory.
#include <cerrno>
#include <cstring>

#include "engine/run.h"
#include "foundation/path.h"
#include "foundation/replaceable.h"
#include "platform/dir_ops.h"
#include "platform/posix.h"

namespace qm {

int CRun::ProcessName(const std::string& path, const CItemOrigin& origin) {
  const std::string item = WithoutTrailingSlashes(path);
  CPathParts parts;
  SplitPath(item, parts);
  const std::string name = parts.name;
  const bool replacing = !options.searchOnly;

  fileDecision = Going;
  int found = 0;
  size_t h = 0;
  size_t emptyAt = std::string::npos;
  std::string newName;
  Match m;
  while (running) {
    unsigned flags = h == emptyAt ? kNotEmptyAtStart : kNone;
    if (h > name.size() || runPattern.Search(name.data(), name.size(), h, flags, m) != SearchResult::Found) break;
    const size_t s = m.start, L = m.Length();
    ++found;
    CountOccurrence();
    views.NameOccurrence(name, s, L);
    ShowNameOccurrence(name, s, L);
    if (replacing && running && fileDecision < SkipFile) {
      newName.append(name, h, s - h);
      if (processAll || occurrenceDecision == Accept) {
        newName += CRegexp::Expand(replacement, name.data(), m, s, name.size());
      } else {
        newName.append(name, s, L);
      }
    }
    if (!processAll) occurrenceDecision = Undecided;
    h = m.end;
    emptyAt = L == 0 ? h : std::string::npos;
    if (fileDecision != Going) break;
  }
  if (replacing && h <= name.size()) newName.append(name, h, std::string::npos);

  Report(found > 0 ? "found in filename: " + NumberText(found) : std::string("  pattern not found in filename"));
  if (!replacing) return found;
  if (fileDecision == Going && found > 0) {
    // A "/" in the new name would move the item elsewhere: only what follows the last one
    // counts. A name that comes out empty (or "." / "..") cannot be given.
    CPathParts newParts;
    SplitPath(newName, newParts);
    const std::string& finalName = newParts.name;
    bool renamed = false;
    bool refused = false;
    int cause = EINVAL;
    if (!finalName.empty() && finalName != "." && finalName != "..") {
      // The item is renamed in its own folder, reached without following a link below the part
      // of the path that may be resolved, and it must still be there.
      std::string entry;
      os::CFd folder = os::OpenParent(item, origin.trusted, entry);
      if (!folder) {
        cause = errno;
        refused = RefusedByOrigin(cause, origin);
      } else if (!IsReplaceable(folder.Get(), entry, true)) {
        cause = errno;
      } else if (finalName == name) {
        renamed = true;  // every occurrence kept: the item bears its own name again
      } else if (os::RenameAtNoReplace(folder.Get(), entry, folder.Get(), finalName)) {
        // Never onto an existing entry: rename(2) would silently destroy it.
        renamed = true;
        FolderChanged(folder.Get());
      } else {
        cause = errno;
      }
    }
    Report(renamed ? "  renamed." : "  renamimg error");
    if (renamed) views.ItemRenamed(path, finalName);
    if (refused) Fail(FailureKind::Refused, path, kRefusedLinkCause);
    else if (!renamed) Fail(FailureKind::Rename, path, cause == EEXIST ? "the new name " + finalName + " is taken" : std::strerror(cause));
  } else if (fileDecision == SkipFile && found > 0) {
    Report("  skipped");
  }
  return found;
}

}  // namespace qm
