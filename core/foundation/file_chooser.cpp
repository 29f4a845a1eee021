#include "foundation/file_chooser.h"

#include "foundation/path.h"
#include "platform/posix.h"

namespace qm {

namespace {

std::string StrippedDirectory(std::string dir) {
  bool root = !dir.empty() && dir[0] == '/';
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\' || dir.back() == '\t' || dir.back() == '\r' ||
                          dir.back() == '\n')) {
    dir.pop_back();
  }
  if (dir.empty() && root) return std::string(1, '/');
  return dir;
}

}  // namespace

std::string DirectoryOfPath(const std::string& path) { return StrippedDirectory(DirectoryPart(path)); }


CFileChoice::CFileChoice() {
  rememberedDir.Assign(StrippedDirectory(os::CurrentDirectory()));
  rememberedPath.Reserve(1);
}

bool CFileChoice::ChooseFile(IFileChooser& chooser, bool open, const std::string& defaultExt,
                             const std::string& filter, const std::string& initialDir) {
  std::string dir = initialDir.empty() ? rememberedDir.str() : initialDir;
  std::string chosen;
  if (!chooser.Choose(open, defaultExt, filter, dir, rememberedPath.str(), chosen) || chosen.empty()) return false;
  chosen = os::MakeAbsolute(chosen);
  rememberedPath.Assign(chosen);
  std::string chosenDir = DirectoryOfPath(chosen);
  rememberedDir.Assign(chosenDir);
  // The next dialog, in this sheet or a later one, starts where the last file was chosen.
  if (!chosenDir.empty() && !os::ChangeDirectory(chosenDir)) {
    // The choice stands; only the next dialog starts elsewhere.
  }
  return true;
}

}  // namespace qm
