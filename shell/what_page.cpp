#include "what_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "qt_front_end.h"

namespace qm::shell {

namespace {
struct CheckBinding {
  int id;
  int CSearchOptions::*member;
};
constexpr CheckBinding kChecks[] = {
    {1015, &CSearchOptions::searchOnly}, {1018, &CSearchOptions::inFileNames},
    {1017, &CSearchOptions::inContent},  {1016, &CSearchOptions::ignoreCase},
    {1019, &CSearchOptions::inDirNames}, {1021, &CSearchOptions::multiline},
    {1020, &CSearchOptions::wholeWord},  {1022, &CSearchOptions::dotAll},
    {1023, &CSearchOptions::extended},
};
}  // namespace

CMainPage1::CMainPage1(QWidget* parent) : CPage(139, parent) {
  UpdateData(false);
  for (int id : {1016, 1017, 1018, 1019, 1021, 1022, 1023})
    connect(controls.Get<QCheckBox>(id), &QCheckBox::clicked, this, [this] { UpdateData(true); });
  connect(controls.Get<QCheckBox>(1015), &QCheckBox::clicked, this, &CMainPage1::OnSearchOnly);
  connect(controls.Get<QCheckBox>(1020), &QCheckBox::clicked, this, &CMainPage1::OnWholeWord);
  connect(controls.Get<QPushButton>(1031), &QPushButton::clicked, this, &CMainPage1::OnTest);
  // The edits hand their text over when they lose the focus.
  PatternEdit()->installEventFilter(this);
  ReplacementEdit()->installEventFilter(this);
}

QLineEdit* CMainPage1::PatternEdit() const { return controls.Get<QLineEdit>(1013); }
QLineEdit* CMainPage1::ReplacementEdit() const { return controls.Get<QLineEdit>(1014); }

bool CMainPage1::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::FocusOut && (watched == PatternEdit() || watched == ReplacementEdit()))
    UpdateData(true);
  return CPage::eventFilter(watched, e);
}

bool CMainPage1::UpdateData(bool save) {
  if (save) {
    options.pattern = ToCore(PatternEdit()->text());
    options.replacement = ToCore(ReplacementEdit()->text());
    for (const auto& b : kChecks) options.*b.member = controls.Get<QCheckBox>(b.id)->isChecked() ? 1 : 0;
  } else {
    PatternEdit()->setText(FromCore(options.pattern));
    ReplacementEdit()->setText(FromCore(options.replacement));
    for (const auto& b : kChecks) controls.Get<QCheckBox>(b.id)->setChecked(options.*b.member != 0);
  }
  return true;
}

void CMainPage1::OnSearchOnly() {
  UpdateData(true);
  ReplacementEdit()->setEnabled(options.searchOnly == 0);
}

void CMainPage1::OnWholeWord() {
  UpdateData(true);
  options.ApplyWholeWord();
  UpdateData(false);
}

void CMainPage1::OnTest() {
  UpdateData(true);
  COwnerScope owner(this);
  options.TestPattern();
}

void CMainPage1::OnOK() { QApplication::beep(); }

}  // namespace qm::shell
