// The desktop application's start, shared by the program and the development tools that drive
// its real window.
#pragma once

#include <functional>

namespace qm::shell {

class CMyWnd;

// Opens a display (or says why none can be had, status 2), sets the application up, fits it to
// the screen, drops argv's paths on the item list and runs the main window until it closes.
// beforeRun, when given, gets the main window just before it opens. Returns the exit status.
int RunDesktop(int argc, char** argv, const std::function<void(CMyWnd&)>& beforeRun = {});

}  // namespace qm::shell
