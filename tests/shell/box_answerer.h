// Answers the real message boxes the application opens: records each box's text, caption,
// buttons and owner, and presses the scripted button (OK when the box has only that; else the
// next scripted answer, or No when the script is empty).
#pragma once

#include <QAbstractButton>
#include <QApplication>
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
};

class BoxAnswerer {
 public:
  std::vector<SeenBox> seen;
  std::deque<QMessageBox::StandardButton> answers;
  // Runs when a box is seen, before it is answered (a test's look at the window behind it).
  std::function<void(const SeenBox&)> onBox;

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
      SeenBox s{box->text(), box->windowTitle(), box->standardButtons(), box->parentWidget()};
      seen.push_back(s);
      if (onBox) onBox(s);
      QMessageBox::StandardButton answer = QMessageBox::Ok;
      if (s.buttons != QMessageBox::Ok) {
        answer = QMessageBox::No;
        if (!answers.empty()) {
          answer = answers.front();
          answers.pop_front();
        }
      }
      QPointer<QMessageBox> p(box);
      QTimer::singleShot(0, box, [p, answer] {
        if (p && p->button(answer)) p->button(answer)->click();
      });
    }
  }
};

}  // namespace qm::shell::test
