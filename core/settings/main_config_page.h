// The "Search/Replace settings" page: the read buffer size and the overlap.
#pragma once

#include "settings/buffer_settings.h"
#include "settings/preset_var.h"

namespace qm {

inline constexpr const char* kSettingsCaption = "Quillmend";

class CMainConfigPage1 : public CSettingsPage {
 public:
  CBufferSettings values;

  CMainConfigPage1();
  // Refuses a buffer that is not larger than its overlap: the message, then the values that
  // were in force when the sheet opened come back. The sheet closes either way.
  bool OnOk() override;
};

}  // namespace qm
