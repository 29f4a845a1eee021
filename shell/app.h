// Start-up of the desktop application: the dialog look shared by every window and message box.
#pragma once

class QApplication;

namespace qm::shell {

void SetupApplication(QApplication& app);

}  // namespace qm::shell
