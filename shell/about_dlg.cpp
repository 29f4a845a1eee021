#include "about_dlg.h"

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>
#include <QPushButton>

#include "my_link.h"
#include "version.h"

#ifndef QM_AUTHOR_MAIL
// Must be a string literal, because QStringLiteral is applied to it.
#define QM_AUTHOR_MAIL "quillmend@example.org"
#endif

namespace qm::shell {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), tpl(CDialogTemplate::Load(IDD_ABOUT)) {
  setObjectName("about");
  setWindowTitle(tpl.caption);
  controls = BuildControls(tpl, this);
  setFixedSize(size());
  connect(controls.Get<QPushButton>(IDOK), &QPushButton::clicked, this, &QDialog::accept);
  // The links are reached with Tab like the button (the template gives a tab stop to the button
  // alone, which left them to the mouse).
  for (CMyLink* l : {LibraryLink(), MailLink()}) l->setFocusPolicy(Qt::StrongFocus);
  // The address is a build setting: the label grows around its centre to show it whole.
  CMyLink* mail = MailLink();
  mail->caption = QStringLiteral(QM_AUTHOR_MAIL);
  QFont underlined = mail->font();
  underlined.setUnderline(true);
  const int needed = QFontMetrics(underlined).horizontalAdvance(mail->caption) + 4;
  if (needed > mail->width()) {
    QRect g = mail->geometry();
    const int centre = g.center().x();
    g.setWidth(std::min(needed, width()));
    g.moveLeft(std::clamp(centre - g.width() / 2, 0, width() - g.width()));
    mail->setGeometry(g);
  }
}

CMyLink* CAboutDlg::LibraryLink() const { return controls.Get<CMyLink>(IDC_ABOUT_LIBRARY_LINK); }
CMyLink* CAboutDlg::MailLink() const { return controls.Get<CMyLink>(IDC_ABOUT_MAIL_LINK); }

void CAboutDlg::Init() {
  if (parentWidget()) setWindowIcon(parentWidget()->windowIcon());
  // Each opening shows both links as never used.
  for (CMyLink* l : {LibraryLink(), MailLink()}) {
    l->hover = false;
    l->visited = false;
    l->update();
  }
  MailLink()->SetLink(QStringLiteral("mailto:") + QStringLiteral(QM_AUTHOR_MAIL));
  MailLink()->SetTipText(QStringLiteral("mail to author"));
  LibraryLink()->SetLink(QString::fromLatin1(kLibraryPage));
  LibraryLink()->SetTipText(QStringLiteral("PCRE2 project page"));
  controls.Get<QLabel>(IDC_ABOUT_TITLE)->setText(QString::fromLatin1(kAppTitle));
}

int CAboutDlg::RunModal() {
  // A call while the box is open returns before Init, leaving the shown links untouched.
  if (isVisible()) return 0;
  Init();
  const int r = exec();
  LibraryLink()->tip.ShowTip(false);
  MailLink()->tip.ShowTip(false);
  return r;
}

}  // namespace qm::shell
