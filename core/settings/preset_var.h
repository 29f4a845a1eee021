// Preset variables: the page members a settings page wants kept. The settings sheet snapshots
// them when it opens and puts the snapshots back on Cancel; parameter files store them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/text_buffer.h"
#include "foundation/vek_list.h"

namespace qm {

enum : uint8_t { kPresetRaw = 0, kPresetText = 1 };

struct CPresetVar {
  uint8_t kind = kPresetRaw;
  // Raw: the variable's bytes; text: a std::string of the page. Null only for a preset bound
  // without a value, which is never stored or restored.
  void* target = nullptr;
  // Raw: the variable's size in bytes; text: the length of the text held in snapshot.
  int32_t size = 0;
  std::vector<uint8_t> snapshot;
  CTextBuffer label;
};

class CSettingsPage {
 public:
  CVekList<CPresetVar> presets;
  // Called after the variables were changed from outside the controls (a loaded parameter
  // file): a page with a window shows the new values.
  std::function<void()> onValuesChanged;

  CSettingsPage() = default;
  CSettingsPage(const CSettingsPage&) = delete;
  CSettingsPage& operator=(const CSettingsPage&) = delete;
  virtual ~CSettingsPage() = default;

  // Appends a preset for target unless one for it exists. A null target, or a raw preset of
  // size 0, is appended without value.
  void BindPreset(void* target, uint8_t kind, int32_t size, const std::string& label);
  void TakeSnapshot();
  void RestoreSnapshot();
  void ShowValues() {
    if (onValuesChanged) onValuesChanged();
  }
  // The page's OK step; true when its values are accepted.
  virtual bool OnOk() { return true; }
};

}  // namespace qm
