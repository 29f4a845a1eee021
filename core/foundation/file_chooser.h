// The file dialog as the core sees it (the Qt file dialog implements it, tests script it), and
// what the dialogs of the settings sheet remember from one to the next.
#pragma once

#include <string>

#include "foundation/text_buffer.h"

namespace qm {

class IFileChooser {
 public:
  virtual ~IFileChooser() = default;
  // An open dialog (open) or a save dialog that asks before an existing file is replaced.
  // filter is "Name|pattern|...||"; defaultExt (without the dot) is appended to a name typed
  // without one. True with the chosen absolute path in chosen when the user confirmed.
  virtual bool Choose(bool open, const std::string& defaultExt, const std::string& filter,
                      const std::string& initialDir, const std::string& initialName, std::string& chosen) = 0;
};

// Where the last file dialog ended: the next one starts in its folder and offers its file.
class CFileChoice {
 public:
  CTextBuffer rememberedDir;   // where the next file dialog starts; at first the current directory
  CTextBuffer rememberedPath;  // the last chosen file, offered as the initial name; at first empty

  CFileChoice();
  virtual ~CFileChoice() = default;

  // Shows the file dialog, starting in initialDir (when not empty) or rememberedDir; on
  // confirmation the chosen path (made absolute) is rememberedPath, and its directory is
  // rememberedDir and the process's current directory.
  virtual bool ChooseFile(IFileChooser& chooser, bool open, const std::string& defaultExt, const std::string& filter,
                          const std::string& initialDir);
};


// The directory to remember for a chosen path: its directory part, "/" for a file at the root.
std::string DirectoryOfPath(const std::string& path);

}  // namespace qm
