// The file dialog as the core sees it: the Qt file dialog implements it, tests script it.
#pragma once

#include <string>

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

}  // namespace qm
