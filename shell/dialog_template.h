// Dialog templates as data: each window's controls (id, kind, text, place and size in dialog
// units, style flags) live once in resources/templates/, and the widgets are built from them.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include <QWidget>

#include "control_ids.h"

namespace qm::shell {

struct CControlTemplate {
  int id = -1;  // -1: a static without an id of its own
  QString kind; // button, defbutton, checkbox, edit, static, group, listbox, progress, link
  QString text;
  int x = 0, y = 0, w = 0, h = 0;  // dialog units
  QStringList style;
  bool Has(const char* flag) const { return style.contains(QLatin1String(flag)); }
};

struct CDialogTemplate {
  int id = 0;
  QString caption;
  int width = 0, height = 0;  // dialog units, the client area
  QStringList style;
  std::vector<CControlTemplate> controls;

  // Loads template id from the embedded resources; an unknown id gives an empty template.
  static CDialogTemplate Load(int id);
  const CControlTemplate* Find(int controlId) const;
};

// Dialog units as Windows computes them: horizontal base = average character width (of the
// alphabet, rounded as Windows rounds it), vertical base = character height; a horizontal unit
// is a quarter of the first, a vertical unit an eighth of the second. Derived from the font
// actually used, so proportions hold on any font and screen scale.
//
// Fonts differ in how wide their running text is against their alphabet's average, so a text
// that fit its control in the original font can be clipped in another. fitX scales every
// measure, across and down, by one common factor, the smallest that lets every text of every
// template fit; the windows keep the proportions of their templates.
class CDialogUnits {
 public:
  explicit CDialogUnits(const QFont& font);  // with the fit factor for this font
  CDialogUnits(const QFont& font, double fitX);
  int baseX() const { return bx; }
  int baseY() const { return by; }
  double fitX() const { return fit; }
  int X(int dux) const;
  int Y(int duy) const;
  QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }

 private:
  int bx = 6, by = 13;
  double fit = 1.0;
};

// The smallest factor (in steps of 1/32, at most 1.5) at which every text of the
// application's templates fits its control in font.
double FitFactor(const QFont& font);

// The font every dialog of the application uses.
QFont DialogFont();

// The object name of the widget of control id: "c<id>", so tests and the code find it by id.
inline QString ControlName(int id) { return QStringLiteral("c%1").arg(id); }

// Widgets built from a template, by control id (statics without id are kept in order in
// `statics`), each named ControlName(id).
struct CBuiltControls {
  std::map<int, QWidget*> byId;
  std::vector<QWidget*> statics;
  QWidget* operator[](int id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  }
  template <typename W>
  W* Get(int id) const { return qobject_cast<W*>((*this)[id]); }
};

// Creates the template's controls as children of parent (sized to the template's client
// area) in template order, which is also the tab order.
CBuiltControls BuildControls(const CDialogTemplate& tpl, QWidget* parent);
CBuiltControls BuildControls(const CDialogTemplate& tpl, QWidget* parent, const CDialogUnits& du);
// True when every text of the template shows whole at these units.
bool TextsFit(const CDialogTemplate& tpl, const CDialogUnits& du);
// The application's templates.
const std::vector<int>& TemplateIds();
QSize TemplateSize(const CDialogTemplate& tpl);

}  // namespace qm::shell
