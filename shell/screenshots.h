// With QM_SCREENSHOTS=DIR set, the application saves pictures of its windows into DIR
// (each page of the main window, the settings sheet, the About box) and ends.
#pragma once

namespace qm::shell {
class CMyWnd;
void ScheduleScreenshots(CMyWnd& wnd);
}  // namespace qm::shell
