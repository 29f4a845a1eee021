/*
 * Copies bound variables into byte buffers kept with each preset, and back, through plain
 * pointers, so a target must stay alive as long as its preset is used. A restore before the first
 * TakeSnapshot writes zeros to raw variables and empties texts.
 */
#include "settings/preset_var.h"

#include <cstring>

namespace qm {

void CSettingsPage::BindPreset(void* target, uint8_t kind, int32_t size, const std::string& label) {
  // A null target matches an earlier preset without value, so it is appended only when none exists
  // yet.
  for (auto* p = presets.first; p; p = p->next) {
    if (p->element.target == target) return;
  }
  CPresetVar preset;
  if (target && !(kind == kPresetRaw && size <= 0)) {
    preset.kind = kind;
    preset.target = target;
    // A text's snapshot is taken whole at each TakeSnapshot; until then it is empty.
    preset.size = kind == kPresetRaw ? size : 0;
    if (kind == kPresetRaw) preset.snapshot.assign(static_cast<size_t>(preset.size), 0);
    preset.label.Assign(label);
  }
  // Appended even without a value: it still counts in presets.n, which parameter files store and
  // compare.
  presets.t_InsertAfter(presets.last, preset);
}

void CSettingsPage::TakeSnapshot() {
  for (auto* p = presets.first; p; p = p->next) {
    CPresetVar& v = p->element;
    if (!v.target) continue;
    if (v.kind == kPresetRaw) {
      if (v.size >= 1 && v.snapshot.size() == static_cast<size_t>(v.size)) {
        std::memcpy(v.snapshot.data(), v.target, v.snapshot.size());
      }
    } else {
      const std::string& text = *static_cast<const std::string*>(v.target);
      v.snapshot.assign(text.begin(), text.end());
      v.size = static_cast<int32_t>(v.snapshot.size());
    }
  }
}

void CSettingsPage::RestoreSnapshot() {
  for (auto* p = presets.first; p; p = p->next) {
    CPresetVar& v = p->element;
    if (!v.target) continue;
    if (v.kind == kPresetRaw) {
      if (v.size >= 1 && v.snapshot.size() == static_cast<size_t>(v.size)) {
        std::memcpy(v.target, v.snapshot.data(), v.snapshot.size());
      }
    } else {
      static_cast<std::string*>(v.target)->assign(v.snapshot.begin(), v.snapshot.end());
    }
  }
}

}  // namespace qm
