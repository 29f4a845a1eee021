#include "accessible_names.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <algorithm>
#include <vector>

namespace qm::shell {

namespace {

struct Unlabelled {
  int templateId, controlId;
  const char* name;
};
// The controls no static of their template labels.
constexpr Unlabelled kUnlabelled[] = {
    {IDD_MAIN_WINDOW, IDC_MAIN_PROGRESS, "progress"},
    {IDD_START, IDC_START_ITEM, "current file/dir"},
    {IDD_START, IDC_START_CONTEXT, "context of the occurrence"},
    {IDD_REPORT, IDC_REPORT_LIST, "report"},
    {IDD_FILES, IDC_FILES_LIST, "files/dirs to find/replace in"},
};

// One line, without the colon a label ends with.
QString Spoken(const QString& text) {
  QString s = text.simplified();
  if (s.endsWith(':')) s.chop(1);
  return s.trimmed();
}

bool SameRow(const CControlTemplate& a, const CControlTemplate& b) { return a.y < b.y + b.h && b.y < a.y + a.h; }

// The control of the row that stands nearest to the left of c (groups only frame, and
// hidden controls do not show), or null.
const CControlTemplate* LeftNeighbour(const CDialogTemplate& tpl, const CControlTemplate& c) {
  const CControlTemplate* nearest = nullptr;
  for (const auto& o : tpl.controls) {
    if (&o == &c || o.kind == "group" || o.Has("hidden") || !SameRow(o, c) || o.x + o.w > c.x + 2) continue;
    if (!nearest || o.x + o.w > nearest->x + nearest->w) nearest = &o;
  }
  return nearest;
}

// The label of c's row: the nearest static to its left, passing over other controls.
const CControlTemplate* RowLabel(const CDialogTemplate& tpl, const CControlTemplate& c) {
  const CControlTemplate* nearest = nullptr;
  for (const auto& o : tpl.controls) {
    if (o.kind != "static" || o.text.trimmed().isEmpty() || !SameRow(o, c) || o.x + o.w > c.x + 2) continue;
    if (!nearest || o.x + o.w > nearest->x + nearest->w) nearest = &o;
  }
  return nearest;
}

}  // namespace

void NameControls(const CDialogTemplate& tpl, const CBuiltControls& built) {
  // Statics are built in template order, so the n-th static template is the n-th built one.
  std::vector<const CControlTemplate*> staticTemplates;
  for (const auto& c : tpl.controls)
    if (c.id < 0) staticTemplates.push_back(&c);
  auto widgetOf = [&](const CControlTemplate* c) -> QWidget* {
    if (c->id >= 0) return built[c->id];
    const auto at = std::find(staticTemplates.begin(), staticTemplates.end(), c) - staticTemplates.begin();
    return size_t(at) < built.statics.size() ? built.statics[at] : nullptr;
  };

  for (const auto& c : tpl.controls) {
    QWidget* w = widgetOf(&c);
    if (!w || !w->accessibleName().isEmpty()) continue;
    if (c.kind == "edit" || c.kind == "listbox") {
      const CControlTemplate* left = LeftNeighbour(tpl, c);
      if (left && left->kind == "static" && !left->text.trimmed().isEmpty()) {
        w->setAccessibleName(Spoken(left->text));
        if (auto* label = qobject_cast<QLabel*>(widgetOf(left))) label->setBuddy(w);
      }
    } else if (c.kind == "group") {
      w->setAccessibleName(Spoken(c.text));
    } else if (c.kind == "checkbox") {
      const bool repeated = std::count_if(tpl.controls.begin(), tpl.controls.end(), [&](const CControlTemplate& o) {
                              return o.kind == "checkbox" && o.text == c.text;
                            }) > 1;
      const CControlTemplate* row = repeated ? RowLabel(tpl, c) : nullptr;
      if (row) w->setAccessibleName(Spoken(row->text) + QStringLiteral(": ") + Spoken(c.text));
    }
  }
  for (const Unlabelled& u : kUnlabelled)
    if (u.templateId == tpl.id)
      if (QWidget* w = built[u.controlId]; w && w->accessibleName().isEmpty()) w->setAccessibleName(QString::fromLatin1(u.name));
}

namespace {

bool Untold(const QWidget* w) { return w->isHidden() && !w->isEnabled() && w->property("qmTemplateHidden").toBool(); }

// A page's children as a screen reader is given them: all but the ones no user ever meets.
class CPageAccessible : public QAccessibleWidget {
 public:
  explicit CPageAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Client) {}
  int childCount() const override { return int(Children().size()); }
  QAccessibleInterface* child(int index) const override {
    const std::vector<QWidget*> c = Children();
    return index >= 0 && size_t(index) < c.size() ? QAccessible::queryAccessibleInterface(c[size_t(index)]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    const std::vector<QWidget*> c = Children();
    const auto at = std::find(c.begin(), c.end(), child->object());
    return at == c.end() ? -1 : int(at - c.begin());
  }

 private:
  // As QAccessibleWidget counts them (widgets, not windows, in the order made), less the untold.
  std::vector<QWidget*> Children() const {
    std::vector<QWidget*> out;
    for (QObject* o : widget()->children())
      if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && !Untold(w)) out.push_back(w);
    return out;
  }
};

QAccessibleInterface* PageAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("qm::shell::CPage") && object && object->isWidgetType())
    return new CPageAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace

void ExposePages() {
  static const bool installed = (QAccessible::installFactory(PageAccessible), true);
  (void)installed;
}

}  // namespace qm::shell
