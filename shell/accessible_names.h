// Names for assistive technology. A screen reader announces an edit or a list by its label,
// which in a template is a separate static to its left; a check box whose text repeats on
// another row ("ignore case" after each pattern) is told apart by its row's label. The few
// controls the templates leave unlabelled get a name here. Texts and places stay as they are.
#pragma once

#include "dialog_template.h"

namespace qm::shell {

void NameControls(const CDialogTemplate& tpl, const CBuiltControls& built);

// A page is told by its caption, and the controls its template builds hidden and disabled (a
// page's OK and Cancel, which only a dialog of its own would show) are not told at all. Called
// by every page; installs itself once.
void ExposePages();

}  // namespace qm::shell
