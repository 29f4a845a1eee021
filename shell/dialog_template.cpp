/*
 * Turns dialog templates stored as JSON resources into Qt widgets. Load parses a template,
 * CDialogUnits converts its units to pixels from font measures, and BuildControls creates, places
 * and names the children of a given parent. The scale itself comes from trial builds: FitFactor
 * builds the application's templates on unshown parents at growing factors until their texts fit,
 * then caches the answer for that font. It needs a running QApplication, since it measures fonts
 * and creates widgets.
 */
#include "dialog_template.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <cmath>

#include "accessible_names.h"
#include "my_link.h"

// The templates live in a static library; its resources must be registered by hand.
static void InitResources() { Q_INIT_RESOURCE(quillmend); }

namespace qm::shell {

// A file that cannot be opened, or whose JSON does not parse, yields a template with id 0, no size
// and no controls; no error is reported.
CDialogTemplate CDialogTemplate::Load(int id) {
  // The comma expression registers the resources during the first call only, before any file is
  // opened.
  static const bool registered = (InitResources(), true);
  (void)registered;
  CDialogTemplate t;
  QFile file(QStringLiteral(":/templates/dialog_%1.json").arg(id));
  if (!file.open(QIODevice::ReadOnly)) return t;
  const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
  t.id = root.value("id").toInt();
  t.caption = root.value("caption").toString();
  t.width = root.value("width").toInt();
  t.height = root.value("height").toInt();
  for (const auto& s : root.value("style").toArray()) t.style << s.toString();
  for (const auto& v : root.value("controls").toArray()) {
    const QJsonObject o = v.toObject();
    CControlTemplate c;
    // A control without an id gets -1, which sends it to statics in BuildControls.
    c.id = o.value("id").toInt(-1);
    c.kind = o.value("kind").toString();
    c.text = o.value("text").toString();
    c.x = o.value("x").toInt();
    c.y = o.value("y").toInt();
    c.w = o.value("w").toInt();
    c.h = o.value("h").toInt();
    for (const auto& s : o.value("style").toArray()) c.style << s.toString();
    t.controls.push_back(c);
  }
  return t;
}

// Returns the first match in template order, or null. The pointer leads into controls and is valid
// only while that vector is unchanged.
const CControlTemplate* CDialogTemplate::Find(int controlId) const {
  for (const auto& c : controls)
    if (c.id == controlId) return &c;
  return nullptr;
}

namespace {
// Rounded a * b / c, as the dialog manager scales units.
int MulDiv(int a, int b, int c) { return c == 0 ? 0 : (a * b + (a >= 0 ? c / 2 : -c / 2)) / c; }
}  // namespace

// May be slow for a font not measured last, since FitFactor then builds the templates on trial.
CDialogUnits::CDialogUnits(const QFont& font) : CDialogUnits(font, FitFactor(font)) {}

CDialogUnits::CDialogUnits(const QFont& font, double fitX) : fit(fitX) {
  QFontMetrics fm(font);
  const int alphabet = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The string has 52 letters, so dividing by 26 gives twice the average width, and adding 1
  // before halving rounds it. An advance of 338 gives 13, then 14 / 2 = 7; 312 gives 12, then 13 /
  // 2 = 6.
  bx = (alphabet / 26 + 1) / 2;
  by = fm.height();
  if (bx < 1) bx = 1;
  if (by < 1) by = 1;
}

// Both branches round halves away from zero. With a base of 6, 7 units are 42 / 4 = 10.5 and give
// 11; at a fit of 1.125 they are 11.81 and give 12.
int CDialogUnits::X(int dux) const {
  if (fit == 1.0) return MulDiv(dux, bx, 4);
  return int(std::lround(dux * bx * fit / 4.0));
}
int CDialogUnits::Y(int duy) const {
  if (fit == 1.0) return MulDiv(duy, by, 8);
  return int(std::lround(duy * by * fit / 8.0));
}

QFont DialogFont() {
  QFont f = QApplication::font();
  f.setPointSize(9);
  return f;
}

// Uses the same font and units as the two-argument BuildControls, so it equals the size that gives
// the parent.
QSize TemplateSize(const CDialogTemplate& tpl) {
  CDialogUnits du(DialogFont());
  return QSize(du.X(tpl.width), du.Y(tpl.height));
}

namespace {

QWidget* MakeControl(const CControlTemplate& c, QWidget* parent) {
  const bool centred = c.Has("center");
  if (c.kind == "button" || c.kind == "defbutton") {
    auto* b = new QPushButton(c.text, parent);
    // Enter presses the button that has the focus, as a dialog's buttons do.
    b->setAutoDefault(true);
    if (c.kind == "defbutton") {
      b->setDefault(true);
      b->setProperty("qmDefault", true);  // the template's choice, whatever focus does to isDefault
    }
    return b;
  }
  if (c.kind == "checkbox") return new QCheckBox(c.text, parent);
  if (c.kind == "edit") {
    if (c.Has("multiline")) {
      auto* e = new QPlainTextEdit(parent);
      e->setReadOnly(c.Has("readonly"));
      e->setLineWrapMode(c.Has("hscroll") ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
      e->setPlainText(c.text);
      return e;
    }
    auto* e = new QLineEdit(c.text, parent);
    e->setReadOnly(c.Has("readonly"));
    if (centred) e->setAlignment(Qt::AlignCenter);
    return e;
  }
  if (c.kind == "static" || c.kind == "link") {
    QLabel* l = c.kind == "link" ? new CMyLink(c.text, parent) : new QLabel(c.text, parent);
    // Keeps markup characters in a template's text literal.
    l->setTextFormat(Qt::PlainText);
    // Links stay on one line, and Fits measures them that way.
    l->setWordWrap(c.kind == "static");
    l->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    return l;
  }
  if (c.kind == "group") {
    auto* g = new QGroupBox(c.text, parent);
    if (centred) g->setAlignment(Qt::AlignHCenter);
    return g;
  }
  if (c.kind == "listbox") {
    auto* l = new QListWidget(parent);
    l->setSortingEnabled(false);
    l->setSelectionMode(c.Has("extsel") ? QAbstractItemView::ExtendedSelection
                                        : QAbstractItemView::SingleSelection);
    l->setHorizontalScrollBarPolicy(c.Has("hscroll") ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    l->setVerticalScrollBarPolicy(c.Has("vscroll") ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Lets the view measure one row for all, so rows must share one height.
    l->setUniformItemSizes(true);
    l->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    return l;
  }
  if (c.kind == "progress") {
    auto* p = new QProgressBar(parent);
    p->setTextVisible(false);
    p->setRange(0, 100);
    p->setValue(0);
    return p;
  }
  // An unknown kind still gets a plain widget, so its place and id remain usable.
  return new QWidget(parent);
}

}  // namespace

CBuiltControls BuildControls(const CDialogTemplate& tpl, QWidget* parent) {
  const QFont font = DialogFont();
  return BuildControls(tpl, parent, CDialogUnits(font));
}

// du must be made from DialogFont(), the font set on the parent here; otherwise boxes and texts
// follow different measures. The parent owns the widgets, and the returned pointers die with it.
CBuiltControls BuildControls(const CDialogTemplate& tpl, QWidget* parent, const CDialogUnits& du) {
  CBuiltControls built;
  const QFont font = DialogFont();
  parent->setFont(font);
  parent->resize(du.X(tpl.width), du.Y(tpl.height));
  std::vector<QWidget*> groups;
  for (const auto& c : tpl.controls) {
    QWidget* w = MakeControl(c, parent);
    w->setGeometry(du.Rect(c.x, c.y, c.w, c.h));
    if (c.id >= 0) {
      w->setObjectName(ControlName(c.id));
      // If an id occurs twice, the map keeps the later widget, though both exist under the same
      // name.
      built.byId[c.id] = w;
    } else {
      built.statics.push_back(w);
    }
    if (c.Has("disabled")) w->setEnabled(false);
    if (c.Has("hidden")) {
      w->hide();
      w->setProperty("qmTemplateHidden", true);  // see ExposePages
    }
    // Without the tabstop flag a control is skipped by Tab but still takes the focus on a click.
    if (!c.Has("tabstop") && c.kind != "static" && c.kind != "group" && c.kind != "progress")
      w->setFocusPolicy(Qt::ClickFocus);
    if (c.kind == "group") groups.push_back(w);
  }
  // A group box only frames its neighbours: it stays beneath them so they keep the clicks.
  for (QWidget* g : groups) g->lower();
  // Runs after the loop because it is given the complete set of widgets.
  NameControls(tpl, built);
  return built;
}

namespace {

bool Fits(QWidget* w) {
  // Asks for the hidden flag and not isVisible, which is false for every child of the unshown
  // trial parent.
  if (w->isHidden()) return true;
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (l->text().isEmpty()) return true;
    if (!l->wordWrap()) return l->fontMetrics().horizontalAdvance(l->text()) <= l->width();
    // Wrapping breaks between words only, so a single word wider than the label would be clipped
    // even when the height suffices.
    for (const QString& word : l->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
      if (l->fontMetrics().horizontalAdvance(word) > l->width()) return false;
    return l->heightForWidth(l->width()) <= l->height() + 1;
  }
  if (auto* c = qobject_cast<QCheckBox*>(w)) return c->sizeHint().width() <= c->width() + 1;
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    // A caption may hold several lines; the widest decides, with 6 pixels to spare.
    int widest = 0;
    for (const QString& line : b->text().split('\n')) widest = std::max(widest, b->fontMetrics().horizontalAdvance(line));
    return widest + 6 <= b->width();
  }
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->fontMetrics().horizontalAdvance(g->title()) + 8 <= g->width();
  // Edits, lists and progress bars are not judged and count as fitting.
  return true;
}

}  // namespace

// FitFactor looks only at these, so a template missing from the list has no say in the scale.
const std::vector<int>& TemplateIds() {
  static const std::vector<int> ids = {IDD_MAIN_WINDOW, IDD_ABOUT,  IDD_SETTINGS, IDD_WHAT,
                                         IDD_START,       IDD_REPORT, IDD_FILES};
  return ids;
}

// Builds real widgets on a parent that is never shown and is destroyed, children included, on
// return.
bool TextsFit(const CDialogTemplate& tpl, const CDialogUnits& du) {
  QWidget parent;
  CBuiltControls built = BuildControls(tpl, &parent, du);
  for (auto& [id, w] : built.byId)
    if (!Fits(w)) return false;
  for (QWidget* w : built.statics)
    if (!Fits(w)) return false;
  return true;
}

double FitFactor(const QFont& font) {
  static QFont cachedFont;
  static double cached = 0;
  // Zero means nothing has been measured yet. Only the latest font is remembered, so alternating
  // between two fonts measures each time.
  if (cached > 0 && cachedFont == font) return cached;
  std::vector<CDialogTemplate> all;
  for (int id : TemplateIds()) all.push_back(CDialogTemplate::Load(id));
  double fit = 1.0;
  // Steps of 1/32 are exact in binary, so the first pass is exactly 1.0 and the sum reaches
  // exactly 1.5. Texts that first fit at 1.0625 end the loop on its third pass; if none of the 16
  // passes succeeds, 1.5 is returned untested.
  for (; fit < 1.5; fit += 1.0 / 32) {
    // The constructor with an explicit factor is required here: the other one calls FitFactor and
    // would recurse without end.
    const CDialogUnits du(font, fit);
    bool ok = true;
    for (const auto& t : all) ok = ok && TextsFit(t, du);
    if (ok) break;
  }
  cachedFont = font;
  cached = fit;
  return fit;
}

}  // namespace qm::shell
