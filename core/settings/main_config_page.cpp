/*
 * Ties two raw presets to the page's values and checks them on OK.
 */
#include "settings/main_config_page.h"

#include "foundation/frontend.h"

namespace qm {

CMainConfigPage1::CMainConfigPage1() {
  BindPreset(&values.bufferSize, kPresetRaw, sizeof values.bufferSize, "");
  BindPreset(&values.overlap, kPresetRaw, sizeof values.overlap, "");
}

bool CMainConfigPage1::OnOk() {
  if (values.IsValid()) return true;
  qm::MessageBox(kBufferOverlapMessage, kSettingsCaption, qm::Buttons::Ok);
  // Restoring comes first, so that ShowValues shows the values put back.
  RestoreSnapshot();
  ShowValues();
  return false;
}

}  // namespace qm
