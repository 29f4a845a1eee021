/*
 * Builds a fixed-size dialog from a template, runs it modally and keeps listed controls at set
 * distances from the window's edges. RunModal stores placement and title, then calls Place,
 * OnInitDialog and ApplyLayout in that order before entering the dialog's loop, so changes a
 * derived dialog makes to the layout list in OnInitDialog still take effect. Later resizes go
 * through the same ApplyLayout.
 */
#include "ablak.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace qm::shell {

CAblak::CAblak(int templateId, QWidget* parent) : QDialog(parent), tpl(CDialogTemplate::Load(templateId)) {
  setObjectName(QStringLiteral("dialog%1").arg(templateId));
  setWindowTitle(tpl.caption);
  controls = BuildControls(tpl, this);
  setFixedSize(size());
  if (auto* ok = controls.Get<QPushButton>(IDOK)) connect(ok, &QPushButton::clicked, this, &CAblak::accept);
  if (auto* cancel = controls.Get<QPushButton>(IDCANCEL)) connect(cancel, &QPushButton::clicked, this, &CAblak::reject);
  AddLayoutItem(IDOK);
  AddLayoutItem(IDCANCEL);
  // Measured from the right edge: OK gets y 0 and Cancel, the second item, y 20.
  SetLayoutAll(40, 20, false, true, 40, 0, 0, 20);
}

int CAblak::RunModal(const QString& t, int width, int height, int x, int y) {
  if (isVisible()) return 0;
  // One negative coordinate centres both axes: x 100 with y -1 drops the 100 as well.
  if (x < 0 || y < 0) {
    placeX = placeY = -1;
  } else {
    placeX = x;
    placeY = y;
  }
  if (width <= 0 || height <= 0) {
    placeWidth = placeHeight = 0;
  } else {
    placeWidth = width;
    placeHeight = height;
  }
  title = t;
  isModal = true;
  if (parentWidget() && !parentWidget()->windowIcon().isNull()) setWindowIcon(parentWidget()->windowIcon());
  Place();
  OnInitDialog();
  ApplyLayout(QDialog::width(), QDialog::height());
  // The qualified call is needed: this class's own exec returns IDCANCEL without showing anything.
  return QDialog::exec();
}

void CAblak::Place() {
  QSize s = size();
  if (placeWidth > 0 && placeHeight > 0) {
    s = QSize(placeWidth, placeHeight);
    setFixedSize(s);
  }
  QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  const int top = placeY >= 0 ? placeY : area.height() / 2 - s.height() / 2;
  const int left = placeX >= 0 ? placeX : area.width() / 2 - s.width() / 2;
  move(left, top);
  if (!title.isEmpty()) setWindowTitle(title);
}

QWidget* CAblak::Control(int id) const {
  if (QWidget* w = controls[id]) return w;
  return findChild<QWidget*>(ControlName(id), Qt::FindDirectChildrenOnly);
}

bool CAblak::AddLayoutItem(int id) {
  if (layout.unique) {
    for (auto* p = layout.first; p; p = p->next)
      if (p->element.id == id) return false;
  }
  CLayoutItem item;
  item.id = id;
  return layout.t_InsertAfter(layout.last, item) != nullptr;
}

void CAblak::SetLayoutAll(int width, int height, bool fromLeft, bool fromTop, int x0, int y0, int dx, int dy) {
  int i = 0;
  for (auto* p = layout.first; p; p = p->next, ++i) {
    p->element.width = width;
    p->element.height = height;
    p->element.fromLeft = fromLeft;
    p->element.fromTop = fromTop;
    p->element.x = x0 + i * dx;
    p->element.y = y0 + i * dy;
  }
}

bool CAblak::ApplyLayout(int cx, int cy) {
  if (!layout.first) return false;
  if (cx <= 0 || cy <= 0) {
    cx = width();
    cy = height();
  }
  bool all = true;
  for (auto* p = layout.first; p; p = p->next) {
    const CLayoutItem& it = p->element;
    QWidget* w = Control(it.id);
    // isHidden, not isVisible: the first layout runs before the window shows, when no child is
    // visible yet.
    if (!w || w->isHidden()) {
      all = false;
      continue;
    }
    // A right-hand distance runs to the control's left side: with cx 300 and x 40 it starts at
    // 260, so a width above 40 would be cut off.
    const int x = it.fromLeft ? it.x : cx - it.x;
    const int y = it.fromTop ? it.y : cy - it.y;
    if (it.width <= 0 || it.height <= 0) w->move(x, y);
    else w->setGeometry(x, y, it.width, it.height);
    w->update();
  }
  return all;
}

void CAblak::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  ApplyLayout(width(), height());
}

void CAblak::closeEvent(QCloseEvent* e) {
  e->accept();
  // Closing the window yields 0, which callers can tell from IDCANCEL; QDialog's own handler would
  // have gone through reject.
  if (isModal) done(0);
  else hide();
}

void CAblak::accept() { done(IDOK); }
void CAblak::reject() { done(IDCANCEL); }

}  // namespace qm::shell
