/*
 * Each command asks for a path first and touches the file only once one was chosen, so false
 * covers both a cancelled dialog and a failed save or load.
 */
#include "settings/parameter_commands.h"

namespace qm {

bool OnSaveParameters(qm::CFileChoice& choice, qm::IFileChooser& chooser, const CSettingsPages& pages) {
  if (!choice.ChooseFile(chooser, false, kParameterFileExtension, kParameterFileFilter, "")) return false;
  return SaveParameterFile(choice.rememberedPath.str(), pages);
}

bool OnLoadParameters(qm::CFileChoice& choice, qm::IFileChooser& chooser, const CSettingsPages& pages) {
  if (!choice.ChooseFile(chooser, true, "", kParameterFileFilter, "")) return false;
  return LoadParameterFile(choice.rememberedPath.str(), pages);
}

}  // namespace qm
