#include "drop_page.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QWindow>

#include "foundation/frontend.h"
#include "items/entry.h"
#include "qt_front_end.h"

namespace qm::shell {

bool SetTopMost(QWidget* window, bool on) {
  if (!window) return false;
  window->setProperty("qmTopMost", on);
  // Through the native window: changing the widget's flags would hide it, which ends a modal run.
  if (QWindow* w = window->windowHandle()) w->setFlag(Qt::WindowStaysOnTopHint, on);
  return true;
}

bool IsTopMost(QWidget* window) {
  if (!window) return false;
  if (QWindow* w = window->windowHandle()) return w->flags().testFlag(Qt::WindowStaysOnTopHint);
  return window->property("qmTopMost").toBool();
}

CMyDropPage::CMyDropPage(QWidget* parent)
    : CPage(IDD_FILES, parent), listBox(controls.Get<QListWidget>(IDC_FILES_LIST)), logic(listBox) {
  ResetList(List());
  listBox.SetOrigins(&logic.collector.origins);
  setAcceptDrops(true);
  // Files dropped anywhere on the page join the list; no control takes them as text.
  for (QWidget* w : findChildren<QWidget*>()) {
    w->setAcceptDrops(false);
    w->installEventFilter(this);
  }
  List()->viewport()->installEventFilter(this);
  logic.onCountsChanged = [this] { ShowCounts(); };
  UpdateData(false);

  connect(controls.Get<QPushButton>(IDC_FILES_EMPTY), &QPushButton::clicked, this, [this] {
    if (Blocked()) return;
    COwnerScope owner(this);
    logic.OnEmpty();
    notExpanded.clear();
  });
  connect(controls.Get<QPushButton>(IDC_FILES_EXPAND), &QPushButton::clicked, this, [this] {
    // A filter that does not compile refuses the expansion, and the list stays as it was.
    const bool expands = !Blocked() && logic.FilterError().empty();
    Work(&CItemListPage::OnExpand);
    if (expands) notExpanded.clear();
  });
  connect(controls.Get<QPushButton>(IDC_FILES_WIPE), &QPushButton::clicked, this,
          [this] { Work(&CItemListPage::OnWipe); });
  for (int id : {IDC_FILES_FOR_DIRS, IDC_FILES_FOR_FILES, IDC_FILES_NAME_IGNORE_CASE, IDC_FILES_EXT_IGNORE_CASE})
    connect(controls.Get<QCheckBox>(id), &QCheckBox::clicked, this, [this] { UpdateData(true); });
  for (int id : {IDC_FILES_NAME_FILTER, IDC_FILES_EXT_FILTER})
    connect(Edit(id), &QLineEdit::textEdited, this, [this] { UpdateData(true); });
  connect(controls.Get<QCheckBox>(IDC_FILES_NAME_WHOLE_WORD), &QCheckBox::clicked, this, [this] {
    UpdateData(true);
    logic.OnNameWholeWord();
    UpdateData(false);
  });
  connect(controls.Get<QCheckBox>(IDC_FILES_EXT_WHOLE_WORD), &QCheckBox::clicked, this, [this] {
    UpdateData(true);
    logic.OnExtWholeWord();
    UpdateData(false);
  });
  connect(controls.Get<QCheckBox>(IDC_FILES_ALWAYS_ON_TOP), &QCheckBox::clicked, this, &CMyDropPage::OnAlwaysOnTop);
}

CMyDropPage::~CMyDropPage() = default;

QListWidget* CMyDropPage::List() const { return controls.Get<QListWidget>(IDC_FILES_LIST); }
QLineEdit* CMyDropPage::Edit(int id) const { return controls.Get<QLineEdit>(id); }

void CMyDropPage::SetCommandsEnabled(bool on) {
  for (int id : {IDC_FILES_EMPTY, IDC_FILES_EXPAND, IDC_FILES_WIPE, IDC_FILES_DEPTH, IDC_FILES_FOR_DIRS,
                 IDC_FILES_FOR_FILES, IDC_FILES_EXT_FILTER, IDC_FILES_NAME_FILTER, IDC_FILES_NAME_IGNORE_CASE,
                 IDC_FILES_NAME_WHOLE_WORD, IDC_FILES_EXT_IGNORE_CASE, IDC_FILES_EXT_WHOLE_WORD})
    controls[id]->setEnabled(on);
}

void CMyDropPage::Work(void (CItemListPage::*command)()) {
  if (Blocked()) return;
  COwnerScope owner(this);
  if (onWorking) onWorking(true);
  (logic.*command)();
  if (onWorking) onWorking(false);
}

void CMyDropPage::ShowCounts() {
  Edit(IDC_FILES_DROPPED_COUNT)->setText(QString::number(logic.droppedCount));
  Edit(IDC_FILES_DIR_COUNT)->setText(QString::number(logic.dirCount));
  Edit(IDC_FILES_FILE_COUNT)->setText(QString::number(logic.fileCount));
}

// The exchange runs in the page's order: after a depth that is refused, the settings that
// follow it keep their values until the depth is valid.
bool CMyDropPage::UpdateData(bool save) {
  CExpandSettings& x = logic.expand;
  auto check = [this](int id) { return controls.Get<QCheckBox>(id); };
  if (!save) {
    ShowCounts();
    Edit(IDC_FILES_DEPTH)->setText(QString::number(x.expandDepth));
    check(IDC_FILES_FOR_DIRS)->setChecked(x.expandDirs != 0);
    check(IDC_FILES_FOR_FILES)->setChecked(x.expandFiles != 0);
    Edit(IDC_FILES_EXT_FILTER)->setText(FromCore(x.extFilter));
    check(IDC_FILES_ALWAYS_ON_TOP)->setChecked(alwaysOnTop != 0);
    Edit(IDC_FILES_NAME_FILTER)->setText(FromCore(x.nameFilter));
    check(IDC_FILES_EXT_IGNORE_CASE)->setChecked(x.extFilterIgnoreCase != 0);
    check(IDC_FILES_NAME_IGNORE_CASE)->setChecked(x.nameFilterIgnoreCase != 0);
    check(IDC_FILES_EXT_WHOLE_WORD)->setChecked(x.extFilterWholeWord != 0);
    check(IDC_FILES_NAME_WHOLE_WORD)->setChecked(x.nameFilterWholeWord != 0);
    return true;
  }
  bool ok = false;
  const long long depth = Edit(IDC_FILES_DEPTH)->text().trimmed().toLongLong(&ok);
  if (!ok || depth < kMinExpandDepth || depth > kMaxExpandDepth) {
    if (!validating) {
      validating = true;
      {
        COwnerScope owner(this);
        MessageBox(kDepthRangeMessage, ToCore(window()->windowTitle()), Buttons::Ok);
      }
      Edit(IDC_FILES_DEPTH)->setFocus();
      Edit(IDC_FILES_DEPTH)->selectAll();
      validating = false;
    }
    return false;
  }
  x.expandDepth = int32_t(depth);
  x.expandDirs = check(IDC_FILES_FOR_DIRS)->isChecked();
  x.expandFiles = check(IDC_FILES_FOR_FILES)->isChecked();
  x.extFilter = ToCore(Edit(IDC_FILES_EXT_FILTER)->text());
  alwaysOnTop = check(IDC_FILES_ALWAYS_ON_TOP)->isChecked();
  x.nameFilter = ToCore(Edit(IDC_FILES_NAME_FILTER)->text());
  x.extFilterIgnoreCase = check(IDC_FILES_EXT_IGNORE_CASE)->isChecked();
  x.nameFilterIgnoreCase = check(IDC_FILES_NAME_IGNORE_CASE)->isChecked();
  x.extFilterWholeWord = check(IDC_FILES_EXT_WHOLE_WORD)->isChecked();
  x.nameFilterWholeWord = check(IDC_FILES_NAME_WHOLE_WORD)->isChecked();
  return true;
}

bool CMyDropPage::DeleteSelected(bool ask) {
  if (Blocked()) return true;
  COwnerScope owner(this);
  return logic.DeleteSelected(ask);
}

void CMyDropPage::OnAlwaysOnTop() {
  UpdateData(true);
  if (mainWnd) SetTopMost(mainWnd, alwaysOnTop > 0);
}

// The main window stays above the others exactly while this page is the one shown.
void CMyDropPage::showEvent(QShowEvent* e) {
  CPage::showEvent(e);
  if (e->spontaneous()) return;
  alwaysOnTop = 1;
  UpdateData(false);
  if (mainWnd) SetTopMost(mainWnd, true);
}

void CMyDropPage::hideEvent(QHideEvent* e) {
  CPage::hideEvent(e);
  if (e->spontaneous()) return;
  // The depth is taken when its edit loses the focus, which comes only after this: take what
  // was typed now, or the shown variables below would overwrite it.
  if (!validating && focusWidget() == Edit(IDC_FILES_DEPTH)) UpdateData(true);
  alwaysOnTop = 0;
  UpdateData(false);
  if (mainWnd) SetTopMost(mainWnd, false);
}

namespace {
std::vector<std::string> LocalNames(const QMimeData* data) {
  std::vector<std::string> names;
  if (!data || !data->hasUrls()) return names;
  // The path's bytes straight from the URL's percent-encoding: a name that is not valid UTF-8
  // reaches the list unchanged.
  for (const QUrl& u : data->urls())
    if (u.isLocalFile() && (u.host().isEmpty() || u.host() == QLatin1String("localhost")))
      names.push_back(QByteArray::fromPercentEncoding(u.path(QUrl::FullyEncoded).toLatin1()).toStdString());
  return names;
}
// The drop point must lie in the page's client area as the intake bounds it.
bool InDropArea(const QPoint& p) { return p.x() >= 0 && p.y() >= 0 && p.x() <= 10000 && p.y() <= 10000; }

// The page only takes the names: a drop answered as a move would let the file manager delete
// what was dragged. Copy or link is asked for instead; a source that offers only a move is refused.
bool AcceptAsCopyOrLink(QDropEvent* e) {
  const Qt::DropActions offered = e->possibleActions();
  Qt::DropAction action = e->proposedAction() == Qt::LinkAction ? Qt::LinkAction : Qt::CopyAction;
  if (!(offered & action)) action = action == Qt::LinkAction ? Qt::CopyAction : Qt::LinkAction;
  if (!(offered & action)) {
    e->ignore();
    return false;
  }
  e->setDropAction(action);
  e->accept();
  return true;
}
}  // namespace

void CMyDropPage::dragEnterEvent(QDragEnterEvent* e) {
  if (Blocked() || LocalNames(e->mimeData()).empty() || !AcceptAsCopyOrLink(e)) e->ignore();
}

void CMyDropPage::dragMoveEvent(QDragMoveEvent* e) {
  if (Blocked() || !InDropArea(e->position().toPoint()) || !AcceptAsCopyOrLink(e)) e->ignore();
}

void CMyDropPage::dropEvent(QDropEvent* e) {
  if (Blocked() || !InDropArea(e->position().toPoint())) {
    e->ignore();
    return;
  }
  const std::vector<std::string> names = LocalNames(e->mimeData());
  if (names.empty()) {
    e->ignore();
    return;
  }
  if (!AcceptAsCopyOrLink(e)) return;
  DropNames(names);
}

void CMyDropPage::DropNames(const std::vector<std::string>& names) {
  if (Blocked()) return;
  COwnerScope owner(this);
  const int before = listBox.Count();
  logic.OnDropFiles(names);
  // A drop only appends.
  for (int i = before; i < listBox.Count(); ++i) notExpanded.insert(listBox.Text(i));
}

int CMyDropPage::UnexpandedFolders() const {
  if (notExpanded.empty()) return 0;
  int n = 0;
  for (int i = 0; i < listBox.Count(); ++i) {
    const std::string text = listBox.Text(i);
    if (!notExpanded.count(text)) continue;
    // A link to a folder is not entered by "Expand!" either.
    const CEntryInfo info = GetEntryInfo(text);
    if (info.kind == 2 && !info.link) ++n;
  }
  return n;
}

void CMyDropPage::FollowRenames(const CRenames& renames) {
  const CRenameMap map(renames);
  if (map.Empty() || Blocked()) return;
  CVekList<CTextBuffer>& items = logic.collector.result;
  // The box mirrors the list entry for entry; should it not, it is filled anew from the list.
  const bool mirrored = listBox.Count() == int(items.n);
  int index = 0;
  for (auto* p = items.first; p; p = p->next, ++index) {
    const std::string now = map.Follow(p->element.str());
    if (now == p->element.c_str()) continue;
    p->element.Assign(now);
    if (mirrored) listBox.SetText(index, now);
  }
  if (!mirrored) {
    listBox.Reset();
    for (auto* p = items.first; p; p = p->next) listBox.AddItem(p->element);
  }
  logic.collector.origins.RewritePaths([&map](const std::string& path) { return map.Follow(path); });
  std::unordered_set<std::string> followed;
  for (const std::string& text : notExpanded) followed.insert(map.Follow(text));
  notExpanded.swap(followed);
  logic.UpdateCounts();
}

void CMyDropPage::DropArguments(const QStringList& args) {
  if (args.isEmpty()) return;
  std::vector<std::string> names;
  for (const QString& a : args) names.push_back(QFile::encodeName(a).toStdString());
  DropNames(names);
}

void CMyDropPage::DropArguments(int argc, char** argv) {
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) names.emplace_back(argv[i]);
  if (!names.empty()) DropNames(names);
}

void CMyDropPage::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) DeleteSelected(true);
  CPage::mouseReleaseEvent(e);
}

namespace {
bool ChangesSelection(QEvent::Type t) {
  return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick ||
         t == QEvent::MouseMove || t == QEvent::KeyPress || t == QEvent::KeyRelease;
}
}  // namespace

bool CMyDropPage::eventFilter(QObject* watched, QEvent* e) {
  // During a wipe the list's selection records what was destroyed: the user's clicks and keys
  // must not change it (the list still scrolls).
  if (logic.Busy() && (watched == List() || watched == List()->viewport()) && ChangesSelection(e->type()))
    return true;
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
    DeleteSelected(true);  // then the key goes on as usual
  } else if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
    return true;
  } else if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) &&
             watched == List()->viewport() && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
    return true;  // the right button leaves the selection as it is: it is what gets deleted
  } else if (e->type() == QEvent::MouseButtonRelease && watched == List()->viewport() &&
             static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
    DeleteSelected(true);
    return true;  // asked once: the page does not see it again
  } else if (e->type() == QEvent::FocusOut && watched == Edit(IDC_FILES_DEPTH) &&
             static_cast<QFocusEvent*>(e)->reason() != Qt::ActiveWindowFocusReason &&
             static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason) {
    if (!validating) UpdateData(true);
  }
  return CPage::eventFilter(watched, e);
}

}  // namespace qm::shell
