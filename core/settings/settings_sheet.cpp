/*
 * Walks the pages in order, skipping null ones; Cancel needs an earlier Open, because it writes
 * back whatever the snapshots hold.
 */
#include "settings/settings_sheet.h"

namespace qm {

void CSettingsSheet::Open() {
  for (CSettingsPage* page : pages) {
    if (page) page->TakeSnapshot();
  }
}

void CSettingsSheet::Ok() {
  for (CSettingsPage* page : pages) {
    if (page) page->OnOk();
  }
}

void CSettingsSheet::Cancel() {
  for (CSettingsPage* page : pages) {
    if (!page) continue;
    page->RestoreSnapshot();
    page->ShowValues();
  }
}

}  // namespace qm
