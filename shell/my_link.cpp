#include "my_link.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace qm::shell {

CMyToolTip::CMyToolTip() {
  showTimer.setSingleShot(true);
  hideTimer.setSingleShot(true);
  connect(&showTimer, &QTimer::timeout, this, &CMyToolTip::Pop);
  connect(&hideTimer, &QTimer::timeout, this, [this] {
    if (tipWindow) tipWindow->hide();
  });
}

// The tip window is created without a parent, so no other widget deletes it.
CMyToolTip::~CMyToolTip() { delete tipWindow; }

bool CMyToolTip::SetTip(const QString& text, QWidget* window) {
  if (!window) return false;
  if (!text.isEmpty()) {
    // Only the text changes here; the next Pop fits the size to it. Colours, opacity and delays
    // are read when the window is created, so later changes to those fields need the tip removed
    // and set again.
    if (tipWindow) {
      tipWindow->setText(text);
      return true;
    }
    ownerWnd = window;
    tipWindow = new QLabel(text, nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    tipWindow->setObjectName("tooltip");
    tipWindow->setFont(window->font());
    tipWindow->setWordWrap(true);
    tipWindow->setMargin(0);
    tipWindow->setContentsMargins(0, 0, 0, 0);
    tipWindow->setMaximumWidth(maxWidth);
    tipWindow->setAutoFillBackground(true);
    QPalette p = tipWindow->palette();
    p.setColor(QPalette::Window, backColor);
    p.setColor(QPalette::WindowText, textColor);
    tipWindow->setPalette(p);
    tipWindow->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; border: 1px solid black; }")
                                 .arg(backColor.name(), textColor.name()));
    SetWindowOpacity(tipWindow, opacity);
    showTimer.setInterval(initialDelay);
    hideTimer.setInterval(autoPopDelay);
    return true;
  }
  if (tipWindow) {
    showTimer.stop();
    hideTimer.stop();
    delete tipWindow;
    tipWindow = nullptr;
  }
  return true;
}

void CMyToolTip::ShowTip(bool show) {
  if (!tipWindow) return;
  if (show) {
    showTimer.start();
  } else {
    showTimer.stop();
    hideTimer.stop();
    tipWindow->hide();
  }
}

bool CMyToolTip::IsShown() const { return tipWindow && tipWindow->isVisible(); }

void CMyToolTip::Pop() {
  // ownerWnd is a QPointer and turns null if the widget is destroyed while the timer runs.
  if (!tipWindow || !ownerWnd) return;
  // A wrapping label left to size itself picks a narrow width and breaks after every word: the
  // tip takes its text's own width, and wraps only what is wider than maxWidth.
  tipWindow->setWordWrap(false);
  // With maxWidth 250, a text needing 180 pixels gets 180 and stays on one line; one needing 400
  // gets 250 and wraps.
  const int w = std::min(maxWidth, tipWindow->sizeHint().width());  // the text on one line, with the border
  tipWindow->setWordWrap(true);
  tipWindow->setFixedSize(w, tipWindow->heightForWidth(w));
  tipWindow->move(ownerWnd->mapToGlobal(QPoint(0, ownerWnd->height() + 2)));
  tipWindow->show();
  tipWindow->raise();
  hideTimer.start();
}

bool SetWindowOpacity(QWidget* window, int opacity) {
  if (!window) return false;
  // Out-of-range values are clamped: 300 counts as 255 and gives 1.0, -5 gives 0.
  window->setWindowOpacity(qBound(0, opacity, 255) / 255.0);
  return true;
}

namespace {

// The link as assistive technology sees it: a QLabel is told as static text, and this one only
// paints its caption.
class CLinkAccessible : public QAccessibleWidget {
 public:
  explicit CLinkAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Link) {}
  CMyLink* Link() const { return static_cast<CMyLink*>(widget()); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return widget()->accessibleName().isEmpty() ? Link()->caption : widget()->accessibleName();
    if (t == QAccessible::Description) return Link()->TipText();
    if (t == QAccessible::Value) return Link()->link;
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& name) override {
    if (name == pressAction()) Link()->Activate();
    else QAccessibleWidget::doAction(name);
  }
};

QAccessibleInterface* LinkAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("qm::shell::CMyLink") && object && object->isWidgetType())
    return new CLinkAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace

CMyLink::CMyLink(const QString& text, QWidget* parent) : QLabel(text, parent), caption(text) {
  static const bool installed = (QAccessible::installFactory(LinkAccessible), true);
  (void)installed;
  setCursor(Qt::PointingHandCursor);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

// Returns a reference to a single static function, so assigning to it changes how every link
// opens.
std::function<bool(const QUrl&)>& CMyLink::Opener() {
  static std::function<bool(const QUrl&)> opener = [](const QUrl& u) { return QDesktopServices::openUrl(u); };
  return opener;
}

bool CMyLink::SetLink(const QString& text) {
  // A null string is refused and the old link stays; an empty one that is not null is stored and
  // makes clicks open nothing.
  if (text.isNull()) return false;
  link = text;
  return true;
}

void CMyLink::SetTipText(const QString& text) { tip.SetTip(text, this); }

// Hover wins over visited, so the visited colour appears only once the mouse has left.
QColor CMyLink::CurrentColor() const { return hover ? hoverColor : visited ? visitedColor : normalColor; }

void CMyLink::enterEvent(QEnterEvent* e) {
  if (!hover) {
    hover = true;
    update();
    tip.ShowTip(true);
  }
  QLabel::enterEvent(e);
}

void CMyLink::leaveEvent(QEvent* e) {
  hover = false;
  update();
  tip.ShowTip(false);
  QLabel::leaveEvent(e);
}

void CMyLink::mousePressEvent(QMouseEvent* e) {
  update();
  QLabel::mousePressEvent(e);
}

bool CMyLink::Activate() {
  if (link.isEmpty()) return false;
  // A failure of the desktop to open the link is not reported; the label still counts as used.
  Opener()(QUrl(link));
  visited = true;
  update();
  return true;
}

void CMyLink::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) Activate();
  QLabel::mouseReleaseEvent(e);
}

// Taken here, so the box's default button does not take Return, nor Space close the box.
void CMyLink::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
    Activate();
    e->accept();
    return;
  }
  QLabel::keyPressEvent(e);
}

void CMyLink::focusInEvent(QFocusEvent* e) {
  update();
  QLabel::focusInEvent(e);
}

void CMyLink::focusOutEvent(QFocusEvent* e) {
  update();
  QLabel::focusOutEvent(e);
}

void CMyLink::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QFont f = font();
  f.setUnderline(true);
  p.setFont(f);
  p.setPen(CurrentColor());
  QRect drawn;
  p.drawText(rect(), int(alignment()) | Qt::TextSingleLine, caption, &drawn);
  if (hasFocus()) {
    // The style's focus ring around the text, within the label's own rectangle.
    QStyleOptionFocusRect ring;
    ring.initFrom(this);
    ring.rect = drawn.adjusted(-1, 0, 1, 0).intersected(rect());
    ring.backgroundColor = palette().color(QPalette::Window);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &ring, &p, this);
  }
}

}  // namespace qm::shell
