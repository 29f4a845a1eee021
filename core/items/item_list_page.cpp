#include "items/item_list_page.h"

#include <sys/stat.h>

#include <map>
#include <unordered_set>

#include "foundation/frontend.h"
#include "foundation/text_buffer.h"
#include "items/entry.h"
#include "items/wipe.h"
#include "regex/compile_error.h"

namespace qm {

namespace {

// Sets a flag for the length of a command and clears it on every way out.
class CBusyScope {
 public:
  explicit CBusyScope(bool& busy) : flag(busy) { flag = true; }
  ~CBusyScope() { flag = false; }
  CBusyScope(const CBusyScope&) = delete;
  CBusyScope& operator=(const CBusyScope&) = delete;

 private:
  bool& flag;
};

constexpr size_t kFewEntries = 16;

std::string FoldedText(std::string text) { return FoldedAscii(std::move(text)); }

}  // namespace

CItemListPage::CItemListPage(qm::IListBox& box) : listBox(box) {}

void CItemListPage::ShowCounts() {
  if (onCountsChanged) onCountsChanged();
}

void CItemListPage::OnDropFiles(const std::vector<std::string>& names) {
  if (busy) return;
  // Taken straight into the list (names it holds already are left out there): what the drop
  // appended follows the list's old last item.
  CVekList<CTextBuffer>& items = collector.result;
  auto* before = items.last;
  collector.CollectDropped(names, false, &items);
  fileCount += collector.collectedFiles;
  dirCount += collector.collectedDirs;
  for (auto* p = before ? before->next : items.first; p; p = p->next) listBox.AddItem(p->element);
  droppedCount = fileCount + dirCount;
  ShowCounts();
}

void CItemListPage::UpdateCounts() {
  fileCount = 0;
  dirCount = 0;
  for (auto* p = collector.result.first; p; p = p->next) {
    int kind = qm::GetEntryKind(p->element.str());
    if (kind == 1) ++fileCount;
    if (kind == 2) ++dirCount;
  }
  droppedCount = fileCount + dirCount;
  ShowCounts();
}

void CItemListPage::OnEmpty() {
  if (busy) return;
  listBox.Reset();
  if (collector.source.n > 0) collector.source.t_DeleteList();
  if (collector.result.n > 0) collector.result.t_DeleteList();
  UpdateCounts();
}

bool CItemListPage::DeleteSelected(bool ask) {
  if (busy) return true;
  return RemoveSelected(ask);
}

bool CItemListPage::RemoveSelected(bool ask) {
  std::vector<int> selected = listBox.SelectedIndices();
  if (selected.empty()) return true;
  if (ask) {
    std::string question = "Delete the " + NumberText(static_cast<long long>(selected.size())) + " items from the list?";
    if (qm::MessageBox(question, "", qm::Buttons::YesNoCancelDefaultNo) != qm::Answer::Yes) return false;
  }
  CVekList<CTextBuffer>& items = collector.result;
  if (selected.size() <= kFewEntries) {
    // From the highest index down, so the indices still to come stay valid.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
      std::string text = listBox.Text(*it);
      RemoveText(items, text.c_str());
      listBox.Delete(*it);
    }
  } else {
    // Many entries (a wipe selects everything it destroyed): one pass over the list and one
    // refill of the list box instead of a search and a shift per entry.
    std::vector<bool> chosen(static_cast<size_t>(listBox.Count()), false);
    std::unordered_set<std::string> exact, folded;
    for (int i : selected) {
      chosen[static_cast<size_t>(i)] = true;
      std::string text = listBox.Text(i);
      folded.insert(FoldedText(text));
      exact.insert(std::move(text));
    }
    // Read before the list changes: the box may show the list's own texts.
    std::vector<std::string> kept;
    for (int i = 0; i < listBox.Count(); ++i) {
      if (!chosen[static_cast<size_t>(i)]) kept.push_back(listBox.Text(i));
    }
    listBox.Reset();
    for (auto* p = items.first; p;) {
      auto* next = p->next;
      const CTextBuffer& e = p->element;
      if (e.data && (e.caseSensitive ? exact.count(e.data) : folded.count(FoldedText(e.data)))) items.t_Unlink(p);
      p = next;
    }
    for (const std::string& text : kept) listBox.Add(text);
  }
  UpdateCounts();
  return true;
}

std::string CItemListPage::FilterError() const {
  const struct {
    const char* name;
    const std::string& text;
    int ignoreCase;
  } filters[] = {{"name", expand.nameFilter, expand.nameFilterIgnoreCase},
                 {"extension", expand.extFilter, expand.extFilterIgnoreCase}};
  for (const auto& f : filters) {
    const std::string detail = qm::PatternErrorText(f.text, f.ignoreCase > 0 ? "i" : "");
    if (!detail.empty())
      return std::string("Regexp error in the ") + f.name + " filter \"" + f.text + "\"!\r\n" + detail +
             "\r\nNothing was expanded.";
  }
  return std::string();
}

void CItemListPage::OnExpand() {
  if (busy) return;
  CBusyScope scope(busy);
  // The collector reads a filter that does not compile as no filter at all: the expansion would
  // keep every entry the user meant to leave out.
  const std::string filterError = FilterError();
  if (!filterError.empty()) {
    qm::MessageBox(filterError, "QM message", qm::Buttons::Ok);
    return;
  }
  ExpandList();
  if (!collector.unlistedDirs.empty())
    qm::MessageBox(NumberText(static_cast<long long>(collector.unlistedDirs.size())) + kUnlistedFolders, "",
                   qm::Buttons::Ok);
}

void CItemListPage::ExpandUnasked() {
  if (busy) return;
  CBusyScope scope(busy);
  ExpandList();
  if (collector.onAppended && !collector.toldAppended) {
    for (auto* p = collector.result.first; p; p = p->next) collector.onAppended(p->element);
  }
}

void CItemListPage::ExpandList() {
  // A list of files that no filter thins is its own expansion: every path is not copied out
  // and back (a long list from xargs is mostly that).
  if (listBox.Count() == static_cast<int>(collector.result.n) && collector.ExpandsToItself(expand)) {
    fileCount = collector.appendedFiles;
    dirCount = 0;
    droppedCount = fileCount;
    ShowCounts();
    return;
  }
  CVekList<CTextBuffer>& source = collector.source;
  source.t_DeleteList();
  source.unique = collector.result.unique;
  for (auto* p = collector.result.first; p; p = p->next) {
    auto* node = source.t_InsertAfter(source.last, p->element);
    if (!node) {
      source.t_DeleteList();
      break;
    }
    node->element.caseSensitive = p->element.caseSensitive;
  }
  // The box may show the list's own texts, which the expansion replaces.
  listBox.Reset();
  collector.Expand(expand);
  for (auto* p = collector.result.first; p; p = p->next) listBox.AddItem(p->element);
  source.t_DeleteList();
  // The walk has just classified every entry it kept; counting them again would stat each twice.
  fileCount = collector.appendedFiles;
  dirCount = collector.appendedDirs;
  droppedCount = fileCount + dirCount;
  ShowCounts();
}

void CItemListPage::OnWipe() {
  if (busy) return;
  CBusyScope scope(busy);
  int n = listBox.Count();
  if (n == 0) {
    qm::MessageBox(kNothingToWipe, "", qm::Buttons::Ok);
    return;
  }
  if (qm::MessageBox(kWipeSure, "", qm::Buttons::YesNoCancelDefaultNo) != qm::Answer::Yes) return;
  if (qm::MessageBox(kWipeReallySure, "", qm::Buttons::YesNoCancelDefaultNo) != qm::Answer::Yes) return;
  // The selection records what was destroyed; an entry selected beforehand was not.
  for (int i : listBox.SelectedIndices()) listBox.SetSelected(i, false);
  // How many names of each hard-linked file the list holds: a file all of whose names are listed
  // is wiped once, through its last name; one with a name elsewhere is left alone.
  std::map<std::pair<dev_t, ino_t>, nlink_t> listedNames;
  for (int i = 0; i < n; ++i) {
    struct stat st;
    if (qm::os::StatPath(listBox.Text(i), st) && S_ISREG(st.st_mode) && st.st_nlink > 1)
      ++listedNames[{st.st_dev, st.st_ino}];
  }
  for (int i = 0; i < n; ++i) {
    std::string entry = listBox.Text(i);
    bool allNamesListed = false;
    struct stat st;
    if (!listedNames.empty() && qm::os::StatPath(entry, st) && st.st_nlink > 1) {
      auto it = listedNames.find({st.st_dev, st.st_ino});
      allNamesListed = it != listedNames.end() && it->second >= st.st_nlink;
      // This name goes now: one fewer of the file's names remains, listed and in all.
      if (it != listedNames.end()) --it->second;
    }
    if (qm::WipeEntry(entry, nullptr, qm::OriginOf(&collector.origins, entry).wipeTrusted, allNamesListed)) {
      listBox.SetSelected(i, true);
      qm::WaitPumping(wipeMarkMs);
    }
  }
  size_t m = listBox.SelectedIndices().size();
  qm::MessageBox(NumberText(static_cast<long long>(m)) + " of " + NumberText(n) + " wiped.", "", qm::Buttons::Ok);
  RemoveSelected(false);
}

void CItemListPage::OnNameWholeWord() { expand.nameFilter = AnchorWholeWord(expand.nameFilter, expand.nameFilterWholeWord > 0); }

void CItemListPage::OnExtWholeWord() { expand.extFilter = AnchorWholeWord(expand.extFilter, expand.extFilterWholeWord > 0); }

std::string AnchorWholeWord(const std::string& pattern, bool on) {
  std::string t = pattern;
  if (on) {
    if (t.empty() || t.front() != '^') t.insert(t.begin(), '^');
    if (t.back() != '$') t.push_back('$');
  } else if (t.size() >= 2 && t.front() == '^' && t.back() == '$') {
    t = t.substr(1, t.size() - 2);
  }
  return t;
}

}  // namespace qm
