// A link label: a static text drawn underlined in the colour of its state (normal, under the
// mouse, already opened), with its own tooltip, that asks the desktop to open its link. For the
// keyboard and assistive technology it is a link: reached with Tab, opened with Return or Space,
// drawn with a focus ring, and told as a link named by its text.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>

namespace qm::shell {

// A tooltip with fixed colours, delays and width, attached to one widget. It is shown on
// demand (the owner calls ShowTip) rather than by the platform's tooltip machinery, so the
// delays are exactly these.
class CMyToolTip : public QObject {
  Q_OBJECT
 public:
  int initialDelay = 40;     // ms
  int autoPopDelay = 6000;   // ms
  QColor textColor{0, 0, 0};
  QColor backColor{176, 176, 204};
  int maxWidth = 250;        // px
  int opacity = 255;         // 255: opaque

  CMyToolTip();
  ~CMyToolTip() override;
  // Sets, changes or (with an empty text) removes the tip of window; false without a window.
  bool SetTip(const QString& text, QWidget* window);
  void ShowTip(bool show);
  QLabel* TipWindow() const { return tipWindow; }
  bool IsShown() const;

 private:
  QPointer<QWidget> ownerWnd;
  QLabel* tipWindow = nullptr;
  QTimer showTimer, hideTimer;
  void Pop();
};

// Sets the opacity of a top-level window; 255 leaves it opaque.
bool SetWindowOpacity(QWidget* window, int opacity);

class CMyLink : public QLabel {
  Q_OBJECT
 public:
  bool hover = false;
  bool visited = false;
  QString caption;
  QString link;
  CMyToolTip tip;
  QColor normalColor{0, 0, 255};
  QColor hoverColor{0, 204, 255};
  QColor visitedColor{192, 0, 128};

  explicit CMyLink(const QString& text, QWidget* parent = nullptr);
  bool SetLink(const QString& text);
  void SetTipText(const QString& text);
  QString TipText() const { return tip.TipWindow() ? tip.TipWindow()->text() : QString(); }
  QColor CurrentColor() const;
  // Opens the link, as a click, Return or Space does; false without a link.
  bool Activate();

  // How links are opened; tests replace it to see what would be opened.
  static std::function<bool(const QUrl&)>& Opener();

 protected:
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace qm::shell
