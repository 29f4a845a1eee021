#include "screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "dialog_template.h"

namespace qm::shell {

namespace {
// Set in the environment of the new start, so that a size that still does not fit (fonts
// do not shrink exactly in step) never starts the program a third time.
constexpr const char* kScaledMark = "QM_SCALED_TO_FIT";
}  // namespace

double ShrinkToFit(QSize window, QSize available) {
  if (window.isEmpty() || available.isEmpty()) return 1.0;
  const double across = double(available.width()) / (window.width() + kFrameAcross);
  const double down = double(available.height()) / (window.height() + kFrameDown);
  const double shrink = std::min(across, down);
  if (shrink >= 1.0) return 1.0;
  // Rounded down, so that rounding never makes the window a pixel too large again.
  return std::max(0.01, std::floor(shrink * 100.0) / 100.0);
}

double FittingScaleFactor(double currentFactor, QSize window, QSize available, bool alreadyScaled) {
  if (alreadyScaled) return 0;
  const double shrink = ShrinkToFit(window, available);
  if (shrink >= 1.0) return 0;
  if (currentFactor <= 0) currentFactor = 1.0;
  return currentFactor * shrink;
}

QSize LargestWindow() {
  QSize largest;
  for (int id : TemplateIds()) largest = largest.expandedTo(TemplateSize(CDialogTemplate::Load(id)));
  return largest;
}

void RestartScaledToFitIfNeeded(char** originalArgv) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  bool ok = false;
  double current = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
  if (!ok || current <= 0) current = 1.0;
  const double factor = FittingScaleFactor(current, LargestWindow(), screen->availableGeometry().size(),
                                           qEnvironmentVariableIsSet(kScaledMark));
  if (factor <= 0) return;
  const QByteArray text = QByteArray::number(factor, 'g', 6);
  setenv("QT_SCALE_FACTOR", text.constData(), 1);
  setenv(kScaledMark, "1", 1);
  std::fflush(nullptr);
  execv("/proc/self/exe", originalArgv);
  std::fprintf(stderr, "quillmend: the window is larger than the screen, and starting again at scale %s failed: %s\n",
               text.constData(), std::strerror(errno));
  unsetenv(kScaledMark);
}

}  // namespace qm::shell
