// A window of fixed size that is larger than the screen shows only in part: at a scale
// factor of 2 on a 1280x1024 screen the main window's right column lies off the screen. The
// windows' sizes come from their templates, so the program compares the largest of them with
// the screen's free area once it can measure both, and when they do not fit, starts itself
// again at a smaller scale factor: everything shrinks together and keeps its proportions.
#pragma once

#include <QRect>
#include <QSize>

namespace qm::shell {

// The room a window manager's frame takes around a window, in device-independent pixels.
inline constexpr int kFrameAcross = 8, kFrameDown = 32;

// The factor (at most 1, rounded down to 1/100) by which a window of size `window` (without
// its frame) must shrink so that it fits `available` with its frame; 1 when it fits or when
// either size is empty.
double ShrinkToFit(QSize window, QSize available);

// The scale factor to start again with: the current one times the shrink, or 0 when the
// windows fit (or have been scaled already once, which `alreadyScaled` tells).
double FittingScaleFactor(double currentFactor, QSize window, QSize available, bool alreadyScaled);

// Largest width and largest height among the application's windows at the current font.
QSize LargestWindow();

// Called after the application object is made: when the windows do not fit the primary
// screen's available area, starts the program again (argv as given to main, before Qt took
// its own arguments out) with QT_SCALE_FACTOR set to fit. Returns only when no new start is
// needed or the new start failed (then with a warning: the window stays as large as it is).
void RestartScaledToFitIfNeeded(char** originalArgv);

}  // namespace qm::shell
