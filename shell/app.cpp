/*
 * Gives the application its look in one call: the Fusion style where Qt can create it, the shared
 * dialog font, and a palette changed from the one in force once the style is set.
 */
#include "app.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "dialog_template.h"

namespace qm::shell {

void SetupApplication(QApplication& app) {
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  QApplication::setFont(DialogFont());
  QPalette p = app.palette();
  const QColor back(176, 176, 204), text(0, 0, 96);
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Window, back);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::ButtonText, text);
  }
  // Disabled gets the background alone, so greyed text keeps the colour the palette already had.
  p.setColor(QPalette::Disabled, QPalette::Window, back);
  // The context box shows its match selected also while another control has the focus.
  p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
  app.setPalette(p);
}

}  // namespace qm::shell
