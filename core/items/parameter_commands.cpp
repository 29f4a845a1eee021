/*
 * Each command reads rememberedPath only after ChooseFile has returned true, so a cancelled dialog
 * ends before a path left from an earlier choice could be written or read.
 */
#include "items/parameter_commands.h"

bool OnSaveParameters(CFileCollector& collector, qm::IFileChooser& chooser, const CSettingsPages& pages) {
  if (!collector.ChooseFile(chooser, false, kParameterFileExtension, kParameterFileFilter, "")) return false;
  return SaveParameterFile(collector.rememberedPath.str(), pages);
}

bool OnLoadParameters(CFileCollector& collector, qm::IFileChooser& chooser, const CSettingsPages& pages) {
  if (!collector.ChooseFile(chooser, true, "", kParameterFileFilter, "")) return false;
  return LoadParameterFile(collector.rememberedPath.str(), pages);
}
