// The settings sheet's "Save" and "Load": a file dialog, then one pass over the file. Both end
// silently when the dialog is cancelled or the file cannot be opened.
#pragma once

#include "foundation/file_chooser.h"
#include "settings/parameter_file.h"

namespace qm {

inline constexpr const char* kParameterFileFilter = "PAR files|*.par||";
inline constexpr const char* kParameterFileExtension = "par";

// True when a file was chosen (through choice, which remembers where) and written.
bool OnSaveParameters(qm::CFileChoice& choice, qm::IFileChooser& chooser, const CSettingsPages& pages);
// True when a file was chosen and read.
bool OnLoadParameters(qm::CFileChoice& choice, qm::IFileChooser& chooser, const CSettingsPages& pages);

}  // namespace qm
