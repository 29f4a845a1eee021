// The application's dialog base: built from a template, a modal run with a title and a
// placement (centred by default), the parent's icon, and a list of controls kept at fixed
// distances from the window's edges.
#pragma once

#include <QDialog>

#include "dialog_template.h"
#include "foundation/vek_list.h"

namespace qm::shell {

struct CLayoutItem {
  int id = 0;
  int width = 50, height = 20;  // either <= 0: keep the control's size
  int x = 50, y = 0;
  bool fromTop = true;    // y from the top edge of the client area, else from the bottom
  bool fromLeft = false;  // x from the left edge, else from the right
};

class CAblak : public QDialog {
  Q_OBJECT
 public:
  int placeX = -1, placeY = -1;          // -1: centre
  int placeWidth = 0, placeHeight = 0;   // 0: the template's size
  bool isModal = false;
  QString title;
  CVekList<CLayoutItem> layout;
  CDialogTemplate tpl;
  CBuiltControls controls;

  CAblak(int templateId, QWidget* parent = nullptr);

  int RunModal(const QString& title, int width, int height, int x, int y);
  // Plain modal runs go through RunModal; this one shows nothing.
  int exec() override { return IDCANCEL; }

  bool AddLayoutItem(int id);
  void SetLayoutAll(int width, int height, bool fromLeft, bool fromTop, int x0, int y0, int dx, int dy);
  bool ApplyLayout(int cx, int cy);

  void accept() override;  // the OK step: ends the modal run with 1
  void reject() override;  // the Cancel step: 2

 protected:
  // Called once before the window first shows, after the placement (derived dialogs add to it).
  virtual void OnInitDialog() {}
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void paintEvent(QPaintEvent*) override {}

 private:
  void Place();
  QWidget* Control(int id) const;
};

}  // namespace qm::shell
