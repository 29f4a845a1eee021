// The logic of the "Files/Dirs 2 find/replace in" page: the item list, its list box, the
// counts, and the commands "Empty!", "Expand!", "Wipe!" and deleting entries. The Qt page
// owns one and forwards its widgets' events; the terminal program drives one directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "items/file_collector.h"
#include "items/list_box.h"

namespace qm {

inline constexpr int32_t kMinExpandDepth = -1;
inline constexpr int32_t kMaxExpandDepth = 1000000;

class CItemListPage {
 public:
  explicit CItemListPage(qm::IListBox& box);
  CItemListPage(const CItemListPage&) = delete;
  CItemListPage& operator=(const CItemListPage&) = delete;

  CFileCollector collector;  // collector.result is the item list
  uint32_t fileCount = 0, dirCount = 0, droppedCount = 0;
  CExpandSettings expand;
  // Pause after each wiped entry so the user sees the entries being marked one by one.
  unsigned wipeMarkMs = 10;
  std::function<void()> onCountsChanged;  // the page pushes the counts to its widgets

  void OnDropFiles(const std::vector<std::string>& names);
  void UpdateCounts();
  void OnEmpty();
  // False when the user declined the question; true otherwise, also with nothing selected.
  bool DeleteSelected(bool ask);
  // Refused, with FilterError's message and nothing changed, while a filter does not compile.
  void OnExpand();
  // What OnExpand does, for a caller that has checked the filters and tells the folders that
  // could not be listed itself: the terminal program, whose expansion may run on a thread of
  // its own while a run reads what it finds. Every entry of the list it leaves is told to
  // collector.onAppended (if set) once, in list order: as the walk appends it where it can be
  // (collector.toldAppended), else at the end.
  void ExpandUnasked();
  // Which filter pattern does not compile and PCRE2's reason; empty when both compile.
  std::string FilterError() const;
  void OnWipe();
  // The "whole word" check boxes: anchor or free the pattern text as the box now says.
  void OnNameWholeWord();
  void OnExtWholeWord();
  // True during an expansion or a wipe: they pump events, and a command run from inside them
  // would change the lists they read and address the list box by stale indices. Commands are
  // ignored meanwhile.
  bool Busy() const { return busy; }

  qm::IListBox& ListBox() { return listBox; }

 private:
  qm::IListBox& listBox;
  bool busy = false;
  bool RemoveSelected(bool ask);
  // The expansion itself, the list box and the counts made anew.
  void ExpandList();
  void ShowCounts();
};

// "^" in front and "$" at the end when on (each only if missing); both removed when off and
// the text carries both.
std::string AnchorWholeWord(const std::string& pattern, bool on);

inline constexpr const char* kNothingToWipe = "Nothing to wipe!";
inline constexpr const char* kWipeSure = "Sure ?";
inline constexpr const char* kWipeReallySure = "REALLY sure ???";
// After the count of folders an expansion could not list (their entries are not in the list).
inline constexpr const char* kUnlistedFolders = " folders could not be read and were left out.";

}  // namespace qm
