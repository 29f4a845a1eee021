// qmend's item list: the paths of the command line taken in as a drop and expanded as the
// page's "Expand!" does, the listing, the wipe, and parameter files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/streamed_items.h"
#include "paths_as_given.h"
#include "items/item_list_page.h"
#include "items/vector_list_box.h"
#include "foundation/purpose.h"
#include "items/walk_rules.h"
#include "settings/buffer_settings.h"

namespace CLI {
class App;
}

namespace qm::cli {

struct ItemsOptions {
  int32_t depth = -1;
  std::string collect = "both";
  std::string nameFilter, extFilter;
  bool nameIgnoreCase = true, extIgnoreCase = true;
  bool nameWholeWord = false, extWholeWord = false;
  bool list = false;
  bool wipe = false;
  // Enter links to folders and follow links found by the expansion, like grep -R.
  bool follow = false;
  // The walk's rules (the defaults leave out what version control and ignore files hold).
  bool noIgnore = false, noVcsSkip = false, binary = false, skipHidden = false;
  int unrestricted = 0;  // -u: --no-ignore; -uu: --no-vcs-skip and --binary as well
  std::vector<std::string> globs, excludeDirs;
  bool why = false;  // --list also names each left-out entry with its rule
  std::string filesFrom;
  bool nullSeparated = false;
  std::string saveParFile, loadParFile;
  // Nothing but --save-par (and --load-par) was asked for: no pattern, no paths.
  bool parametersOnly = false;
  // --files: the files a search would read are listed, nothing is searched.
  bool files = false;
};

// Declares --depth, --collect, --name-filter, --ext-filter, their case and whole-word
// switches, --list, --wipe, --save-par and --load-par (in the group "Items"). Declare the
// buffer options first: --load-par excludes them.
void AddItemsOptions(CLI::App& app, ItemsOptions& options);
// --list, --wipe and --files take no pattern: every word is a path then.
inline bool TakesPattern(const ItemsOptions& options) { return !options.list && !options.wipe && !options.files; }

// The page's settings the options stand for (whole word anchors the pattern texts).
CExpandSettings ExpandSettingsOf(const ItemsOptions& options);

// How a command-line path enters the list: made absolute and written as the drop writes it
// (qm::NormalisedPath); a path that ends in "." or ".." (".", "src/..") becomes the directory it
// names, since a drop never carries such a name but a terminal user types one all the time.
std::string ArgumentPath(const std::string& path);

// Whether binary files are left unchanged by a run (and out of --list).
inline bool SkipsBinary(const ItemsOptions& o) { return !o.binary && o.unrestricted < 2; }
// The walk's rules the options stand for, as the core gives them to purpose (WalkRulesFor): a
// wipe and --list --wipe walk everything, whatever the options of the walk say.
qm::CWalkRules WalkRulesOf(const ItemsOptions& options, qm::Purpose purpose);
// What --list and --wipe are for: List, ListWipe (--list --wipe shows what the wipe destroys)
// or Wipe.
qm::Purpose ItemsPurpose(const ItemsOptions& options);

// --files-from: appends the paths of the file (standard input for "-"), one a line or, with
// nullSeparated, NUL-separated; empty names are skipped. Returns -1, or 2 after the cause was
// printed to err.
int ReadPathList(const ItemsOptions& options, std::vector<std::string>& paths, FILE* err);

// The item list of a qmend run: its own list box and page.
class CItemList {
 public:
  qm::CWalkRules rules;
  CVectorListBox box;
  CItemListPage page{box};
  // How the paths it prints and its problems name are shown (null: whole, as the list holds them).
  const CPathsAsGiven* shown = nullptr;
  CItemList() { page.wipeMarkMs = 0; }
  // A path of the list as it is printed.
  std::string Shown(const std::string& path) const { return shown ? shown->Shown(path) : path; }
  int Count() const { return box.Count(); }
  // The text of item index, held by the item list (valid while the list is unchanged).
  const char* ItemAt(int index) const { return box.TextAt(index); }
  std::vector<std::string> Items() const;
};

// Takes the paths in as a drop and expands them with the options, walking folders with the
// rules of purpose (WalkRulesOf); every path that names nothing is reported in problems ("PATH:
// no such file or directory"). full (if given) gets each path as the drop took it
// (ArgumentPath), in the order of paths.
void TakeInPaths(CItemList& list, const std::vector<std::string>& paths, const ItemsOptions& options,
                 qm::Purpose purpose = qm::Purpose::Search, std::vector<std::string>* problems = nullptr,
                 std::vector<std::string>* full = nullptr);
// TakeInPaths in its two steps: the drop, with the problems of the paths that name nothing, and
// the expansion of what it took in, with those of the folders it could not list or whose rules
// it could not read in full. unasked: through the page's ExpandUnasked.
void DropPaths(CItemList& list, const std::vector<std::string>& paths, const ItemsOptions& options,
               qm::Purpose purpose, std::vector<std::string>* problems, std::vector<std::string>* full);
void ExpandDropped(CItemList& list, std::vector<std::string>* problems, bool unasked = false);
// The expansion of what DropPaths took in, on a thread of its own, each entry handed to items
// as the walk finds it (in the list's order) and kept there, not in list; its problems are in
// problems once items ended. list and problems must outlive the making (items.Stop or Join).
void StreamExpansion(CItemList& list, qm::CStreamedItems& items, std::vector<std::string>& problems);
// Whether the expansion could not apply the walk's rules (its problems say why, and it ended
// there): then a run that changes files must not go over the list, and the refusal has been
// printed to err.
bool RulesRefused(const CItemList& list, FILE* err);
std::vector<std::string> ExpandPaths(const std::vector<std::string>& paths, const ItemsOptions& options,
                                     std::vector<std::string>* problems = nullptr);

// The filters of the options compiled as the expansion compiles them. Returns -1 when they
// compile, else 2 (the exit status) after the cause was printed to err.
int CheckFilters(const ItemsOptions& options, FILE* err);

// The items one per line on out, then the counts on err ("Files: F  Dirs: D  N of dropped: N").
// Returns 0, or the errno of a write to out that failed.
int PrintItemList(const CItemList& list, FILE* out, FILE* err);

// What a wipe of the list destroys, as it is put before the wipe's questions: the first shown
// entries, "…and N more", then "Wipe F files and D folders?".
std::string WipeQuestion(const CItemList& list, size_t shown = 10);

// The wipe over the item list, with its two questions through the registered front end.
// Returns 0 when every entry was wiped, 1 otherwise (declined included).
int WipeItems(CItemList& list);

// Parameter files for the buffer settings; errors are printed to err with the path. Return 0
// or 2 (the exit status).
int SaveParameters(const std::string& path, const CBufferSettings& settings, FILE* err);
// Loads into settings; a file whose values fail the settings' check is refused and settings
// stay as they were.
int LoadParameters(const std::string& path, CBufferSettings& settings, FILE* err);

// --load-par, then --save-par, on the buffer settings. Returns -1 to go on, or the exit status
// to end with (0 after a stand-alone save, 2 after an error, which has then been printed).
int ApplyParameterFiles(const ItemsOptions& options, CBufferSettings& buffer, FILE* err);

// --list or --wipe over the paths, through the registered front end. canConfirm: someone can
// answer the wipe's questions (a terminal, or --yes). A wipe is refused, nothing destroyed,
// when a filter does not compile, a path names nothing, a folder cannot be listed or the list
// is empty; else WipeQuestion is shown on screen (when not null: someone is asked), then
// WipeItems asks its two questions. Returns the exit status: 0 (listed something / wiped
// everything), 1 (empty list / declined), 2 (a refusal, a path that names nothing, a folder
// that cannot be listed, nobody can confirm a wipe, or entries that could not be wiped).
int RunItemsCommand(const ItemsOptions& options, const std::vector<std::string>& paths, bool canConfirm, FILE* out,
                    FILE* err, FILE* screen = nullptr);

}  // namespace qm::cli
