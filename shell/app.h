// Start-up of the desktop application: the dialog look shared by every window and message box,
// and the random generator's seed.
#pragma once

class QApplication;

namespace qm::shell {

void SetupApplication(QApplication& app);
// Seeds the generator the wipe draws from, from the clock, and discards the first draws.
void SeedRandomFromClock();

}  // namespace qm::shell
