// Answers the real message boxes the application opens: records each box's text, caption,
// buttons, default button and owner, and presses the scripted button (OK when the box has only
// that; else the next scripted answer, or No when the script is empty). With
// returnWhenUnscripted, a question past the script gets the Return key instead, as from a user
// who presses it out of habit: whatever the default button does happens.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qm::shell::test {

struct SeenBox {
  QString text;
  QString caption;
  QMessageBox::StandardButtons buttons;
  QWidget* owner;
  QMessageBox::StandardButton defaultButton;
};

class BoxAnswerer {
 public:
  std::vector<SeenBox> seen;
  std::deque<QMessageBox::StandardButton> answers;
  // Runs when a box is seen, before it is answered (a test's look at the window behind it).
  std::function<void(const SeenBox&)> onBox;
  bool returnWhenUnscripted = false;

  BoxAnswerer() {
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
    timer.start();
  }
  std::vector<QString> Texts() const {
    std::vector<QString> t;
    for (auto& b : seen) t.push_back(b.text);
    return t;
  }

 private:
  QTimer timer;
  std::vector<QPointer<QMessageBox>> handled;

  void Poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      bool done = false;
      for (auto& h : handled) done = done || h == box;
      if (done) continue;
      handled.push_back(box);
      SeenBox s{box->text(), box->windowTitle(), box->standardButtons(), box->parentWidget(),
                box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton};
      seen.push_back(s);
      if (onBox) onBox(s);
      QMessageBox::StandardButton answer = QMessageBox::Ok;
      QPointer<QMessageBox> p(box);
      if (s.buttons != QMessageBox::Ok) {
        answer = QMessageBox::No;
        if (!answers.empty()) {
          answer = answers.front();
          answers.pop_front();
        } else if (returnWhenUnscripted) {
          QTimer::singleShot(0, box, [p] {
            if (!p) return;
            QWidget* target = p->focusWidget() ? p->focusWidget() : p.data();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(target, &release);
          });
          continue;
        }
      }
      QTimer::singleShot(0, box, [p, answer] {
        if (p && p->button(answer)) p->button(answer)->click();
      });
    }
  }
};

}  // namespace qm::shell::test
