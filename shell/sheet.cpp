#include "sheet.h"

#include <QAccessible>
#include <QStackedWidget>

namespace qm::shell {

namespace {

// Qt's own interface of a tab bar takes the current tab's name and no other. This one is that
// interface in all but the name: it forwards everything else to it.
class CNamedTabBarAccessible : public QAccessibleInterface {
 public:
  CNamedTabBarAccessible(QAccessibleInterface* qts, QObject* bar) : inner(qts), object_(bar) {}
  bool isValid() const override { return object_ && inner->isValid(); }
  QObject* object() const override { return object_; }
  QWindow* window() const override { return inner->window(); }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
    return inner->relations(match);
  }
  QAccessibleInterface* focusChild() const override { return inner->focusChild(); }
  QAccessibleInterface* childAt(int x, int y) const override { return inner->childAt(x, y); }
  QAccessibleInterface* parent() const override { return inner->parent(); }
  QAccessibleInterface* child(int index) const override { return inner->child(index); }
  int childCount() const override { return inner->childCount(); }
  int indexOfChild(const QAccessibleInterface* child) const override { return inner->indexOfChild(child); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<QWidget*>(object_.data())->accessibleName();
    return inner->text(t);
  }
  void setText(QAccessible::Text t, const QString& text) override { inner->setText(t, text); }
  QRect rect() const override { return inner->rect(); }
  QAccessible::Role role() const override { return inner->role(); }
  QAccessible::State state() const override { return inner->state(); }
  void* interface_cast(QAccessible::InterfaceType type) override { return inner->interface_cast(type); }

 private:
  QAccessibleInterface* inner;  // Qt's, held by Qt's cache until the bar is gone
  QPointer<QObject> object_;
};

bool askingQt = false;

QAccessibleInterface* TabBarAccessible(const QString& className, QObject* object) {
  if (askingQt || className != QLatin1String("qm::shell::CSheetTabBar")) return nullptr;
  // Asked again while this factory declines, the query goes on to QTabBar's own interface.
  askingQt = true;
  QAccessibleInterface* qts = QAccessible::queryAccessibleInterface(object);
  askingQt = false;
  return qts ? new CNamedTabBarAccessible(qts, object) : nullptr;
}

}  // namespace

CSheetTabBar::CSheetTabBar(QWidget* parent) : QTabBar(parent) {
  static const bool installed = (QAccessible::installFactory(TabBarAccessible), true);
  (void)installed;
  setAccessibleName(QStringLiteral("page tabs"));
}

CSheet::CSheet(QWidget* parent) : QTabWidget(parent) {
  setTabBar(new CSheetTabBar(this));
  setAccessibleName(QStringLiteral("pages"));
  // The policy goes on to the focus proxy, the tab bar, which keeps its own.
  setFocusPolicy(Qt::NoFocus);
  tabBar()->setFocusPolicy(Qt::TabFocus);
  if (auto* pane = findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly))
    pane->setAccessibleName(QStringLiteral("shown page"));
}

}  // namespace qm::shell
