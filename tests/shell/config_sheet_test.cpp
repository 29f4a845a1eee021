// The settings sheet "Main preset dialog".
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "box_answerer.h"
#include "config_sheet.h"
#include "qt_front_end.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

using namespace qm::shell;
using qm::shell::test::BoxAnswerer;

namespace {
// The model belongs to the fixture and the sheets are built on it, so values accepted in one sheet
// are still there when a test opens the next. A new test starts again from the defaults.
struct SheetFixture : ::testing::Test {
  CQtFrontEnd frontEnd;
  CMainConfigPage1 model;
  // Refers into the model, so tests read the stored values themselves and not the text in the
  // edits.
  CBufferSettings& settings = model.values;
  BoxAnswerer boxes;

  // Opens a fresh sheet (as "Config" does), runs body in it, and leaves it with button.
  void Open(const std::function<void(CMainConfigSheet&)>& body, QDialogButtonBox::StandardButton button) {
    CMainConfigSheet sheet(model);
    // Queued before RunModal, which blocks until the sheet closes. The body therefore runs inside
    // the modal loop, and the click after it is what lets RunModal return.
    QTimer::singleShot(0, &sheet, [&] {
      body(sheet);
      QDialogButtonBox* box = sheet.buttons;
      QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
    sheet.RunModal();
  }
  // Replaces the text by real key events, so the sheet reacts as it does to a user. The variable
  // may see intermediate values: typing "100" passes through "1" and "10".
  static void Type(CMainConfigSheet& s, int id, const QString& text) {
    auto* e = s.page->controls.Get<QLineEdit>(id);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
  }
};
}  // namespace

TEST_F(SheetFixture, ShowsOnePageWithOkCancelAndLoadSaveBottomLeft) {
  Open(
      [&](CMainConfigSheet& s) {
        EXPECT_EQ(s.windowTitle(), "Main preset dialog");
        ASSERT_EQ(s.tabs->count(), 1);
        EXPECT_EQ(s.tabs->tabText(0), "Search/Replace settings");
        EXPECT_EQ(s.page->controls.Get<QLineEdit>(IDC_SETTINGS_BUFFER_SIZE)->text(), "65536");
        EXPECT_EQ(s.page->controls.Get<QLineEdit>(IDC_SETTINGS_OVERLAP)->text(), "512");
        QDialogButtonBox* box = s.buttons;
        EXPECT_EQ(box->buttons().size(), 2);
        const int b = s.height();
        // Positions are measured from the bottom edge: 30 up with a height of 23 leaves 7 pixels
        // below. Save starts at 46, which is 6 + 40, right where Load ends.
        EXPECT_EQ(s.loadButton->geometry(), QRect(6, b - 30, 40, 23));
        EXPECT_EQ(s.saveButton->geometry(), QRect(46, b - 30, 40, 23));
        EXPECT_TRUE(s.loadButton->isVisible());
        EXPECT_EQ(s.loadButton->text(), "Load");
        EXPECT_EQ(s.saveButton->text(), "Save");
        // F1 only beeps: the sheet stays open and nothing changes.
        QTest::keyClick(s.page->controls.Get<QLineEdit>(IDC_SETTINGS_BUFFER_SIZE), Qt::Key_F1);
        EXPECT_TRUE(s.isVisible());
      },
      QDialogButtonBox::Ok);
  EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(SheetFixture, CancelRestoresWhatWasTyped) {
  Open(
      [&](CMainConfigSheet& s) {
        Type(s, IDC_SETTINGS_OVERLAP, "100");
        // The value is written before any button is pressed, so Cancel has to put the old one back
        // rather than merely discard the edits.
        EXPECT_EQ(settings.overlap, 100u);  // the variable follows the keystrokes
      },
      QDialogButtonBox::Cancel);
  EXPECT_EQ(settings.overlap, 512u);
}

TEST_F(SheetFixture, OkChecksTheBufferIsLargerThanTheOverlap) {
  Open(
      [&](CMainConfigSheet& s) {
        // Equal values test the boundary: 512 is not greater than 512, so OK refuses them.
        Type(s, IDC_SETTINGS_BUFFER_SIZE, "512");
        Type(s, IDC_SETTINGS_OVERLAP, "512");
      },
      QDialogButtonBox::Ok);
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, "Buffer size must be greater than overlap!");
  EXPECT_EQ(boxes.seen[0].caption, "Quillmend");
  // Open clicks OK once and has returned, so a refusal also closes the sheet, with the values of
  // the opening restored.
  EXPECT_EQ(settings.bufferSize, 65536u);
  EXPECT_EQ(settings.overlap, 512u);

  Open(
      [&](CMainConfigSheet& s) {
        Type(s, IDC_SETTINGS_BUFFER_SIZE, "4096");
        Type(s, IDC_SETTINGS_OVERLAP, "0");
      },
      QDialogButtonBox::Ok);
  // The list of boxes grows over the whole test, so a count still at one means the second OK
  // raised none.
  EXPECT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(settings.bufferSize, 4096u);
  EXPECT_EQ(settings.overlap, 0u);
}

TEST_F(SheetFixture, ATextThatIsNoNumberKeepsTheSheetOpen) {
  // Open is not used here, because OK must leave the sheet open and a second click is needed to
  // end it.
  CMainConfigSheet sheet(model);
  QTimer::singleShot(0, &sheet, [&] {
    Type(sheet, IDC_SETTINGS_OVERLAP, "12x");
    QDialogButtonBox* box = sheet.buttons;
    QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
    // Gives the event loop time to run, so that a close that was merely delayed would show in the
    // next check.
    QTest::qWait(20);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(settings.overlap, 12u);  // "12" was a number a keystroke ago
    QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
  });
  sheet.RunModal();
  ASSERT_FALSE(boxes.seen.empty());
  EXPECT_EQ(boxes.seen[0].text, "Please enter an unsigned integer.");
  EXPECT_EQ(settings.overlap, 512u);
}

TEST_F(SheetFixture, EscapeInAnEditCancelsTheSheet) {
  const uint32_t before = settings.bufferSize;
  CMainConfigSheet sheet(model);
  int result = -1;
  bool closedByKey = false;
  QTimer::singleShot(0, &sheet, [&] {
    Type(sheet, IDC_SETTINGS_BUFFER_SIZE, "8191");
    // The key goes to the edit, not to the sheet, so the test fails if the edit keeps Escape to
    // itself.
    QTest::keyClick(sheet.page->controls.Get<QLineEdit>(IDC_SETTINGS_BUFFER_SIZE), Qt::Key_Escape);
    closedByKey = !sheet.isVisible();
    // Ends the modal loop if the key did not, so the test fails instead of hanging. The result
    // would be Rejected either way, which is why closedByKey is recorded first.
    if (!closedByKey) sheet.reject();
  });
  result = sheet.RunModal();
  EXPECT_TRUE(closedByKey);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(settings.bufferSize, before);  // the typed size is undone
  EXPECT_TRUE(boxes.seen.empty());
}

namespace {
// Stands in for the file dialog: it confirms with a fixed path and records whether a load (true)
// or a save (false) was asked for.
struct ScriptedChooser : qm::IFileChooser {
  std::string path;
  std::vector<bool> opens;
  bool Choose(bool open, const std::string&, const std::string&, const std::string&, const std::string&,
              std::string& chosen) override {
    opens.push_back(open);
    chosen = path;
    return true;
  }
};
}  // namespace

TEST_F(SheetFixture, SaveAndLoadGoThroughParameterFilesAndCancelUndoesALoad) {
  qm::test::TempDir dir;
  ScriptedChooser chooser;
  chooser.path = dir / "small.par";
  Open(
      [&](CMainConfigSheet& s) {
        // Open builds a new sheet on every call, so the chooser has to be set again before Load or
        // Save is clicked.
        s.chooser = &chooser;
        Type(s, IDC_SETTINGS_BUFFER_SIZE, "100");
        Type(s, IDC_SETTINGS_OVERLAP, "200");
        // Save takes 100/200 although OK would refuse the pair. Leaving with Cancel then restores
        // the model but keeps the file for the loads below.
        QTest::mouseClick(s.saveButton, Qt::LeftButton);
      },
      QDialogButtonBox::Cancel);
  EXPECT_TRUE(qm::test::Exists(chooser.path));
  EXPECT_EQ(settings.bufferSize, 65536u);

  // Loaded, then OK: the check refuses 100/200 and the values of the opening come back.
  Open(
      [&](CMainConfigSheet& s) {
        s.chooser = &chooser;
        QTest::mouseClick(s.loadButton, Qt::LeftButton);
        // A load must refresh the edits as well as the variables behind them.
        EXPECT_EQ(s.page->controls.Get<QLineEdit>(IDC_SETTINGS_BUFFER_SIZE)->text(), "100");
        EXPECT_EQ(s.page->controls.Get<QLineEdit>(IDC_SETTINGS_OVERLAP)->text(), "200");
      },
      QDialogButtonBox::Ok);
  // One box in total: neither the save nor the load complained, just the check made by OK.
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, "Buffer size must be greater than overlap!");
  EXPECT_EQ(settings.bufferSize, 65536u);
  EXPECT_EQ(settings.overlap, 512u);

  // Loaded, then Cancel: the values of the opening as well.
  Open(
      [&](CMainConfigSheet& s) {
        s.chooser = &chooser;
        QTest::mouseClick(s.loadButton, Qt::LeftButton);
        EXPECT_EQ(settings.overlap, 200u);
      },
      QDialogButtonBox::Cancel);
  EXPECT_EQ(settings.overlap, 512u);
  EXPECT_EQ(chooser.opens, (std::vector<bool>{false, true, true}));
}

TEST_F(SheetFixture, TheFileDialogOffersParFilesAndAsksBeforeReplacing) {
  qm::test::TempDir dir;
  CQtFileChooser chooser;
  QString filter, suffix;
  bool save = false, confirms = false;
  // Choose blocks while its dialog is open, so the look at the dialog is queued first. The
  // settings are copied out before reject, which ends the dialog and makes Choose return false.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
        filter = d->nameFilters().join(";;");
        suffix = d->defaultSuffix();
        save = d->acceptMode() == QFileDialog::AcceptSave;
        confirms = !d->testOption(QFileDialog::DontConfirmOverwrite);
        d->reject();
      }
  });
  std::string chosen;
  // The filter comes as a description and a pattern split by bars and closed by two. "PAR
  // files|*.par||" must reach Qt as "PAR files (*.par)".
  EXPECT_FALSE(chooser.Choose(false, "par", "PAR files|*.par||", dir.path(), "", chosen));
  EXPECT_EQ(filter, "PAR files (*.par)");
  EXPECT_EQ(suffix, "par");
  EXPECT_TRUE(save);
  EXPECT_TRUE(confirms);
}
