// The core's message boxes, questions and message pump, served by Qt.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "foundation/frontend.h"

namespace qm::shell {

class CQtFrontEnd : public IFrontEnd {
 public:
  CQtFrontEnd();
  ~CQtFrontEnd() override;
  // The window that owns boxes when no handler named one (the main window).
  QPointer<QWidget> defaultOwner;

  Answer Box(const std::string& text, const std::string& caption, Buttons given) override;
  // One pass of Qt's event processing.
  void Pump() override;

 private:
  IFrontEnd* previous = nullptr;
};

// While it lives, boxes raised by the core belong to owner (the page whose handler runs).
class COwnerScope {
 public:
  explicit COwnerScope(QWidget* owner);
  ~COwnerScope();
  COwnerScope(const COwnerScope&) = delete;
  COwnerScope& operator=(const COwnerScope&) = delete;
  static QWidget* Current();
};

// The width a title bar needs to show caption whole, and a box widened to it (an empty caption
// stays empty on the screen too).
inline constexpr int kTitleBarRoom = 110;
int CaptionWidth(const QString& caption);
void FitCaption(QMessageBox& box);

// Bytes as the program shows them wherever it shows them (paths in the list, the item box, the
// report, the boxes): valid UTF-8 as its characters, every other byte as its Latin-1 character.
// Only for the eye: what goes back to the core is the bytes it came from, never this text.
QString Displayed(const std::string& bytes);
// Texts of the core are bytes (UTF-8 on this platform, shown as Displayed shows them); the boxes
// show "\r\n" as one line end.
QString FromCore(const std::string& text);
std::string ToCore(const QString& text);

}  // namespace qm::shell
