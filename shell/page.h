// A page of a sheet, built from its template. Its variables follow its controls through
// UpdateData: true takes the controls' state into the variables, false shows the variables.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

#include "accessible_names.h"
#include "dialog_template.h"

namespace qm::shell {

class CPage : public QWidget {
  Q_OBJECT
 public:
  CDialogTemplate tpl;
  CBuiltControls controls;

  explicit CPage(int templateId, QWidget* parent = nullptr) : QWidget(parent), tpl(CDialogTemplate::Load(templateId)) {
    setObjectName(QStringLiteral("page%1").arg(templateId));
    controls = BuildControls(tpl, this);
    setMinimumSize(size());
    setAutoFillBackground(true);  // pages wear the dialog colour too
    setAccessibleName(tpl.caption);
    ExposePages();
  }
  QString Caption() const { return tpl.caption; }
  // The template's size: a sheet makes room for its largest page.
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSizeHint() const override { return minimumSize(); }
  // False when a control's text was refused (the variable keeps its value).
  virtual bool UpdateData(bool save) {
    (void)save;
    return true;
  }

 protected:
  // Escape never closes the window from a page; Enter, the page's OK, only beeps.
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      e->accept();
      return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      // The page's default button, where it has one ("Expand!"); otherwise the page's OK.
      for (QPushButton* b : findChildren<QPushButton*>())
        if (b->property("qmDefault").toBool() && b->isEnabled() && b->isVisible()) {
          b->click();
          e->accept();
          return;
        }
      OnOK();
      e->accept();
      return;
    }
    QWidget::keyPressEvent(e);
  }
  virtual void OnOK() {}
};

}  // namespace qm::shell
