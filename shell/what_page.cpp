/*
 * Keeps a set of search options and the page's controls in step. The options are loaded into the
 * controls at construction; after that, a check box click or an edit losing the focus writes all
 * the controls back through UpdateData. Handlers that need the current input save first and then
 * act on the options.
 */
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
// A row here makes UpdateData carry a check box both ways, but a click on it saves only if the
// constructor connects it too.
constexpr CheckBinding kChecks[] = {
    {IDC_WHAT_SEARCH_ONLY, &CSearchOptions::searchOnly},   {IDC_WHAT_IN_FILE_NAMES, &CSearchOptions::inFileNames},
    {IDC_WHAT_IN_CONTENT, &CSearchOptions::inContent},     {IDC_WHAT_IGNORE_CASE, &CSearchOptions::ignoreCase},
    {IDC_WHAT_IN_DIR_NAMES, &CSearchOptions::inDirNames},  {IDC_WHAT_MULTILINE, &CSearchOptions::multiline},
    {IDC_WHAT_WHOLE_WORD, &CSearchOptions::wholeWord},     {IDC_WHAT_DOT_ALL, &CSearchOptions::dotAll},
    {IDC_WHAT_EXTENDED, &CSearchOptions::extended},
};
}  // namespace

CMainPage1::CMainPage1(QWidget* parent) : CPage(IDD_WHAT, parent) {
  UpdateData(false);
  for (int id : {IDC_WHAT_IGNORE_CASE, IDC_WHAT_IN_CONTENT, IDC_WHAT_IN_FILE_NAMES, IDC_WHAT_IN_DIR_NAMES,
                 IDC_WHAT_MULTILINE, IDC_WHAT_DOT_ALL, IDC_WHAT_EXTENDED})
    connect(controls.Get<QCheckBox>(id), &QCheckBox::clicked, this, [this] { UpdateData(true); });
  connect(controls.Get<QCheckBox>(IDC_WHAT_SEARCH_ONLY), &QCheckBox::clicked, this, &CMainPage1::OnSearchOnly);
  connect(controls.Get<QCheckBox>(IDC_WHAT_WHOLE_WORD), &QCheckBox::clicked, this, &CMainPage1::OnWholeWord);
  connect(controls.Get<QPushButton>(IDC_WHAT_TEST), &QPushButton::clicked, this, &CMainPage1::OnTest);
  // The edits hand their text over when they lose the focus.
  PatternEdit()->installEventFilter(this);
  ReplacementEdit()->installEventFilter(this);
}

QLineEdit* CMainPage1::PatternEdit() const { return controls.Get<QLineEdit>(IDC_WHAT_PATTERN); }
QLineEdit* CMainPage1::ReplacementEdit() const { return controls.Get<QLineEdit>(IDC_WHAT_REPLACEMENT); }

bool CMainPage1::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::FocusOut && (watched == PatternEdit() || watched == ReplacementEdit()))
    UpdateData(true);
  // The base class still gets the event, so the edit handles its own loss of focus.
  return CPage::eventFilter(watched, e);
}

bool CMainPage1::UpdateData(bool save) {
  if (save) {
    options.pattern = ToCore(PatternEdit()->text());
    options.replacement = ToCore(ReplacementEdit()->text());
    // Stores 1 or 0: a member that held 5 shows as checked and comes back as 1.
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

// The save comes first, or the reload would overwrite newer input with old options. The reload
// cannot re-enter this handler, as setChecked does not emit clicked.
void CMainPage1::OnWholeWord() {
  UpdateData(true);
  options.ApplyWholeWord();
  UpdateData(false);
}

void CMainPage1::OnTest() {
  UpdateData(true);
  // Lives until the handler returns, so it spans the whole test.
  COwnerScope owner(this);
  options.TestPattern();
}

void CMainPage1::OnOK() { QApplication::beep(); }

}  // namespace qm::shell
