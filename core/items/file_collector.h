// The item list and everything that fills it: the intake of dropped names, the recursive
// expansion with its filters, and the file chooser's bookkeeping.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/file_chooser.h"
#include "foundation/text_buffer.h"
#include "foundation/vek_list.h"
#include "items/entry.h"
#include "items/item_origin.h"
#include "items/text_index.h"
#include "items/walk_rules.h"
#include "regex/regexp.h"

namespace qm {

// What an expansion keeps and how deep it goes: the page's controls, as the page holds them.
struct CExpandSettings {
  int32_t expandDepth = -1;  // 0: no expanding, -1: 99 levels
  int expandDirs = 1, expandFiles = 1;
  std::string nameFilter, extFilter;  // searched in base names and in the extensions of files
  int nameFilterIgnoreCase = 1, extFilterIgnoreCase = 1;
  // The page anchors the filter texts itself; the expansion reads only the texts.
  int nameFilterWholeWord = 0, extFilterWholeWord = 0;
  // Threads that list folders at once (0: one per core). The list is the same for any number.
  int threads = 0;
};

// Also the settings sheet's file dialog (CFileChoice): the sheet owns a collector for it.
class CFileCollector : public qm::CFileChoice {
 public:
  CVekList<CTextBuffer> source;   // scratch: a drop's target, an expansion's input
  CVekList<CTextBuffer> result;   // the item list
  // Files and directories the last Expand appended, so its caller need not look at them again.
  uint32_t appendedFiles = 0, appendedDirs = 0;
  // Files and directories the last CollectDropped appended, for the same reason.
  uint32_t collectedFiles = 0, collectedDirs = 0;
  // Folders the last Expand could not list (path, cause): their entries are missing from the
  // list, which the caller must say.
  std::vector<std::pair<std::string, std::string>> unlistedDirs;
  // What the expansions recorded about the entries they found (an item the user named has no
  // record): how far each path may be resolved through links when it is changed.
  qm::COriginMap origins;
  // Enter links to folders and follow links found by the expansion like the items named
  // (a folder reached again below itself is not entered twice).
  bool followLinks = false;
  // Walk a link to a folder that is an item the user named (not one an expansion found) like
  // its target; its entries may then be changed through it, but never wiped (see CItemOrigin).
  bool enterNamedLinks = true;
  // What the walks leave out beyond the filters (null: nothing; the page's expansion). Entries
  // named in from are never left out by them.
  const qm::CWalkRules* rules = nullptr;
  // With rules: every entry they left out (path, the rule), when recordLeftOut.
  bool recordLeftOut = false;
  std::vector<std::pair<std::string, std::string>> leftOut;
  // With rules: why they could not be applied (libgit2 not loaded, an ignore file that is
  // there but cannot be read). The expansion ended at the first: the list holds what came
  // before it, and a run that changes anything must not go over it.
  std::vector<std::string> ruleProblems;
  // Told each entry Expand appends as it appends it, on the thread that expands, when what it
  // is told is final: the entry keeps its place at the list's end and what origins records of
  // it stays as it is (the items expanded do not overlap, and the list was empty). Whether the
  // last Expand told every entry so: toldAppended.
  std::function<void(const CTextBuffer&)> onAppended;
  bool toldAppended = false;
  // With onAppended: an entry that would be told as it is appended goes here instead, and the
  // list does not keep it (its receiver keeps a copy of its own; the counts still hold it).
  std::function<void(const std::string&)> onTaken;
  // Whether the walks pump the front end's events (false for an expansion on a thread of its
  // own), and what ends them early once set (null: nothing; the list is then cut short).
  bool pumps = true;
  const std::atomic<bool>* stop = nullptr;

  CFileCollector();
  CFileCollector(const CFileCollector&) = delete;
  CFileCollector& operator=(const CFileCollector&) = delete;

  // Takes in dropped names (made absolute; "." and ".." and names ending in such a component,
  // too long or missing names are skipped, as are names target already holds). Returns the
  // number of names given, 0 for none. target null: source.
  int32_t CollectDropped(const std::vector<std::string>& names, bool clearFirst, CVekList<CTextBuffer>* target);

  // What CollectDropped learnt of each name it looked at (the entry, or the error that found
  // nothing), so that a drop followed at once by its count and its expansion asks the system
  // once per name instead of three times. Kept only while keepLookedUp holds (a drop that is
  // expanded later, as in the desktop program, must look again); Expand empties it.
  struct CLookedUp {
    qm::CEntryInfo info;
    int error = 0;
  };
  // Looked up by a list node's own text, without a copy of it.
  struct CViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, CLookedUp, CViewHash, std::equal_to<>> lookedUp;
  bool keepLookedUp = false;
  // The entry at path: what CollectDropped learnt of it while kept, else the system's answer.
  qm::CEntryInfo EntryInfoOf(std::string_view path);

  // Rebuilds to from from: directories are replaced by what they hold, in post-order (a
  // directory's entries in byte order of their names, then itself), down to the settings'
  // depth; everything kept passes the filters (a filter that does not compile filters
  // nothing). from null: source, to null: result; clearFirst empties to first. Returns the
  // number of elements of to.
  int32_t Expand(const CExpandSettings& settings, CVekList<CTextBuffer>* from = nullptr,
                 CVekList<CTextBuffer>* to = nullptr, bool clearFirst = true);
  // Whether expanding result would give result itself, each item once and in its place: it
  // holds files only, none of them twice, and no filter leaves one out. When so, it is left as
  // it is, with what Expand would have told of it (appendedFiles, no folders, no problems).
  bool ExpandsToItself(const CExpandSettings& settings);

  // CFileChoice's dialog; on confirmation the chosen path is also the only element of source.
  bool ChooseFile(qm::IFileChooser& chooser, bool open, const std::string& defaultExt, const std::string& filter,
                  const std::string& initialDir) override;
};

// Removes every element equal to text (each element's own case rule); returns how many.
int32_t RemoveText(CVekList<CTextBuffer>& list, const char* text);

}  // namespace qm
