// The settings sheet's logic: every change made while it is open is undone by Cancel, and OK
// runs each page's check.
#pragma once

#include "settings/parameter_file.h"

namespace qm {

class CSettingsSheet {
 public:
  CSettingsPages pages;

  // When the sheet opens: what Cancel comes back to.
  void Open();
  void Ok();
  void Cancel();
};

}  // namespace qm
