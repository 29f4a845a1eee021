// The About box, its link labels and their tooltips.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "about_dlg.h"
#include "my_link.h"

using namespace qm::shell;

namespace {
// Replaces the opener shared by all links with one that records the URLs, for as long as the spy
// lives. The recorder holds a pointer to the spy, so the destructor has to put the former opener
// back.
struct OpenerSpy {
  std::vector<QUrl> opened;
  // Copied before the constructor body installs the recorder; otherwise the former opener would be
  // lost.
  std::function<bool(const QUrl&)> saved = CMyLink::Opener();
  OpenerSpy() {
    CMyLink::Opener() = [this](const QUrl& u) {
      opened.push_back(u);
      return false;  // a desktop that cannot open it: nothing is reported
    };
  }
  ~OpenerSpy() { CMyLink::Opener() = saved; }
};

// Runs body while the box is open, then closes it with its OK button.
void WhileOpen(CAboutDlg& about, const std::function<void()>& body) {
  // Queued before RunModal, which blocks until the box closes. A failed ASSERT in body leaves only
  // body, so the OK click still follows and the run ends.
  QTimer::singleShot(0, &about, [&] {
    body();
    QTest::mouseClick(about.controls.Get<QPushButton>(IDOK), Qt::LeftButton);
  });
  about.RunModal();
}

QStringList Texts(const CAboutDlg& about) {
  QStringList t;
  for (QWidget* w : about.controls.statics) t << qobject_cast<QLabel*>(w)->text();
  return t;
}
}  // namespace

TEST(About, ShowsItsTextsAndTheTitle) {
  CAboutDlg about;
  WhileOpen(about, [&] {
    EXPECT_EQ(about.windowTitle(), "About Quillmend");
    EXPECT_EQ(about.controls.Get<QLabel>(IDC_ABOUT_TITLE)->text(), "Quillmend v2.03");
  });
  // The labels outlive the modal run, so their texts can be read after the box has closed.
  const QStringList t = Texts(about);
  EXPECT_TRUE(t.contains("Quillmend uses the open-source PCRE2 library, use this software according to its licence can be"));
  EXPECT_TRUE(t.contains("found"));
  EXPECT_TRUE(t.contains("Report bugs, comments here:"));
  EXPECT_TRUE(t.contains(" - wipe function (destroying files/dirs irretrievably)"));
  EXPECT_EQ(about.LibraryLink()->caption, "here");
  EXPECT_EQ(about.LibraryLink()->link, kLibraryPage);
  EXPECT_TRUE(about.MailLink()->link.startsWith("mailto:"));
  // Skips the 7 characters of "mailto:", which leaves the address that the caption shows.
  EXPECT_EQ(about.MailLink()->link.mid(7), about.MailLink()->caption);
  // The address, whatever the build set it to, shows whole.
  CMyLink* mail = about.MailLink();
  QFont f = mail->font();
  f.setUnderline(true);
  EXPECT_LE(QFontMetrics(f).horizontalAdvance(mail->caption), mail->width());
  EXPECT_GE(mail->geometry().left(), 0);
  EXPECT_LE(mail->geometry().right(), about.width());
}

TEST(About, LinkColoursFollowHoverAndUseAndTheTipComesAndGoes) {
  OpenerSpy spy;
  CAboutDlg about;
  CMyLink* here = about.LibraryLink();
  WhileOpen(about, [&] {
    EXPECT_EQ(here->CurrentColor(), QColor(0, 0, 255));
    // The event is sent by hand and handled at once, so the colour can be checked on the next line
    // whatever the real mouse does. The tip comes only after its delay and has to be waited for.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), here->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(here, &enter);
    EXPECT_EQ(here->CurrentColor(), QColor(0, 204, 255));
    ASSERT_NE(here->tip.TipWindow(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return here->tip.IsShown(); }, 2000));
    QLabel* tip = here->tip.TipWindow();
    EXPECT_EQ(tip->text(), "PCRE2 project page");
    EXPECT_LE(tip->width(), 250);
    EXPECT_EQ(here->tip.backColor, QColor(176, 176, 204));
    EXPECT_EQ(here->tip.textColor, QColor(0, 0, 0));
    EXPECT_EQ(here->tip.initialDelay, 40);
    EXPECT_EQ(here->tip.autoPopDelay, 6000);

    QTest::mouseClick(here, Qt::LeftButton);
    ASSERT_EQ(spy.opened.size(), 1u);
    EXPECT_EQ(spy.opened[0], QUrl(kLibraryPage));
    // The spy's opener returned false, yet the link counts as visited: the click decides, not the
    // success of opening.
    EXPECT_TRUE(here->visited);
    EXPECT_EQ(here->CurrentColor(), QColor(0, 204, 255));  // still under the mouse

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(here, &leave);
    // Hovering hides the visited colour, so it shows only after the mouse has left.
    EXPECT_EQ(here->CurrentColor(), QColor(192, 0, 128));
    EXPECT_FALSE(here->tip.IsShown());
  });
  // Opened again, both links are new.
  WhileOpen(about, [&] {
    EXPECT_FALSE(here->visited);
    EXPECT_EQ(here->CurrentColor(), QColor(0, 0, 255));
    EXPECT_EQ(about.MailLink()->tip.TipWindow()->text(), "mail to author");
  });
}

TEST(About, TheTipHidesItselfAfterItsTime) {
  QWidget owner;
  owner.show();
  // Declared after its owner, so it is destroyed first.
  CMyToolTip tip;
  tip.autoPopDelay = 30;  // the same machinery, a shorter wait
  ASSERT_TRUE(tip.SetTip("hello", &owner));
  tip.ShowTip(true);
  // The tip must be seen before waiting for it to go: one that has not appeared yet would pass the
  // second wait at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return tip.IsShown(); }, 2000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !tip.IsShown(); }, 2000));
  EXPECT_FALSE(tip.SetTip("x", nullptr));
  // An empty text is accepted and removes the tip window, while a missing owner is refused.
  EXPECT_TRUE(tip.SetTip("", &owner));
  EXPECT_EQ(tip.TipWindow(), nullptr);
}

TEST(About, ALinkWithoutTargetOnlyRepaints) {
  OpenerSpy spy;
  CMyLink link("text");
  link.show();
  QTest::mouseClick(&link, Qt::LeftButton);
  EXPECT_TRUE(spy.opened.empty());
  EXPECT_FALSE(link.visited);
  EXPECT_FALSE(link.SetLink(QString()));
}

// A tip as wide as its text needs, up to its maximum width: a short one on one line, a long one
// wrapped at word boundaries within the maximum.
TEST(About, TipsWrapOnlyAtTheirMaximumWidth) {
  QWidget owner;
  owner.resize(100, 20);
  owner.show();
  // Forty times five characters less the trimmed last space gives 199 characters, meant to be far
  // too long for one line.
  const QString longText = QString("word ").repeated(40).trimmed();
  for (const QString& text : {QStringLiteral("PCRE2 project page"), QStringLiteral("mail to author"), longText}) {
    SCOPED_TRACE(text.toStdString());
    CMyToolTip tip;
    tip.SetTip(text, &owner);
    tip.ShowTip(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip.IsShown(); }, 2000));
    QLabel* w = tip.TipWindow();
    const QFontMetrics fm(w->font());
    EXPECT_LE(w->width(), tip.maxWidth);
    if (text != longText) {
      EXPECT_LT(w->height(), 2 * fm.lineSpacing());  // one line
      // The contents rectangle leaves out the frame, so the text itself has to fit into what
      // remains.
      EXPECT_GE(w->contentsRect().width(), fm.horizontalAdvance(text));
    } else {
      // A line breaks before the word that no longer fits, so it falls short of the maximum by
      // less than one word. With a maximum of 250 and a word of 30 pixels, the width must lie
      // between 220 and 250.
      EXPECT_GE(w->width(), tip.maxWidth - fm.horizontalAdvance("word "));  // full lines, not one word each
      EXPECT_GE(w->height(), 2 * fm.lineSpacing());
    }
    tip.ShowTip(false);
  }
}

// For the keyboard and assistive technology the two labels are links: named by what they show,
// of the role link with a press action, reached with Tab from the button, opened with Return or
// Space (which then no longer closes the box), and drawn with a focus ring while focused.
TEST(About, TheLinksAreLinksForTheKeyboardAndAssistiveTechnology) {
  OpenerSpy spy;
  CAboutDlg about;
  CMyLink* here = about.LibraryLink();
  CMyLink* mail = about.MailLink();
  QStringList focusOrder;
  bool openAfterSpace = false;
  QImage unfocused, focused;
  WhileOpen(about, [&] {
    QApplication::setActiveWindow(&about);
    for (CMyLink* l : {here, mail}) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(l);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->role(), QAccessible::Link);
      EXPECT_EQ(a->text(QAccessible::Name), l->caption);
      EXPECT_EQ(a->text(QAccessible::Description), l->TipText());
      EXPECT_TRUE(a->state().focusable);
      ASSERT_NE(a->actionInterface(), nullptr);
      EXPECT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(mail)->text(QAccessible::Name).isEmpty());
    unfocused = here->grab().toImage();
    about.controls[IDOK]->setFocus();
    for (int i = 0; i < 3; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      focusOrder << QApplication::focusWidget()->objectName();
    }
    here->setFocus();
    focused = here->grab().toImage();
    QTest::keyClick(here, Qt::Key_Space);
    openAfterSpace = about.isVisible();
    mail->setFocus();
    QTest::keyClick(mail, Qt::Key_Return);
    QAccessible::queryAccessibleInterface(here)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  });
  EXPECT_EQ(focusOrder, (QStringList{here->objectName(), mail->objectName(), about.controls[IDOK]->objectName()}));
  EXPECT_TRUE(openAfterSpace);
  ASSERT_EQ(spy.opened.size(), 3u);
  EXPECT_EQ(spy.opened[0], QUrl(kLibraryPage));
  EXPECT_EQ(spy.opened[1], QUrl(mail->link));
  EXPECT_EQ(spy.opened[2], QUrl(kLibraryPage));
  EXPECT_NE(focused, unfocused);  // the ring
}
