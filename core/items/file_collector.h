// The item list and everything that fills it: the intake of dropped names, the recursive
// expansion with its filters, and the file chooser's bookkeeping.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text_buffer.h"
#include "foundation/vek_list.h"
#include "items/entry.h"
#include "items/file_chooser.h"
#include "items/item_origin.h"
#include "items/text_index.h"
#include "items/walk_rules.h"
#include "regex/regexp.h"

class CFileCollector {
 public:
  CRegexp namePattern;  // searched in the base name of files and directories
  CRegexp extPattern;   // searched in the extension of files
  bool collectFiles = true;
  bool collectDirs = true;
  int32_t maxDepth = 0;           // entries at this depth are not entered
  CTextBuffer rememberedDir;      // where the next file dialog starts
  CTextBuffer rememberedPath;     // the last chosen file, offered as the initial name
  CVekList<CTextBuffer> source;   // scratch: a drop's target, an expansion's input
  CVekList<CTextBuffer> result;   // the item list
  // Files and directories the last Expand appended, so its caller need not look at them again.
  uint32_t appendedFiles = 0, appendedDirs = 0;
  // Folders the last Expand could not list (path, cause): their entries are missing from the
  // list, which the caller must say.
  std::vector<std::pair<std::string, std::string>> unlistedDirs;
  // What the expansions recorded about the entries they found (an item the user named has no
  // record): how far each path may be resolved through links when it is changed.
  qm::COriginMap origins;
  // Enter links to folders and follow links found by the expansion like the items named
  // (a folder reached again below itself is not entered twice).
  bool followLinks = false;
  // What the walks leave out beyond the filters (null: nothing; the page's expansion). Entries
  // named in from are never left out by them.
  const qm::CWalkRules* rules = nullptr;
  // With rules: every entry they left out (path, the rule), when recordLeftOut.
  bool recordLeftOut = false;
  std::vector<std::pair<std::string, std::string>> leftOut;
  // With rules: why they could not be applied in full (a folder's ignore files not read).
  std::vector<std::string> ruleProblems;

  CFileCollector();
  CFileCollector(const CFileCollector&) = delete;
  CFileCollector& operator=(const CFileCollector&) = delete;

  // Takes in dropped names (made absolute; "." and ".." and names ending in such a component,
  // too long or missing names are skipped, as are names target already holds). Returns the
  // number of names given, 0 for none. target null: source.
  int32_t CollectDropped(const std::vector<std::string>& names, bool clearFirst, CVekList<CTextBuffer>* target);

  // Rebuilds to from from: directories are replaced by what they hold, in post-order (a
  // directory's entries, then itself), down to depth (negative: 99); everything kept passes
  // the filters. from null: source, to null: result. Returns the number of elements of to.
  int32_t Expand(CVekList<CTextBuffer>* from, CVekList<CTextBuffer>* to, int depth, bool wantDirs, bool wantFiles,
                 const std::string& namePatternText, bool nameIgnoreCase, const std::string& extPatternText,
                 bool extIgnoreCase, bool clearFirst);
  // The filter followed by the append; true when a node was appended.
  bool AddIfWanted(const std::string& entry, CVekList<CTextBuffer>* to);
  // The filter alone.
  bool IsWanted(const std::string& entry);

  // Shows the file dialog; on confirmation the chosen path is rememberedPath and the only
  // element of source, and its directory is rememberedDir and the process's current directory.
  bool ChooseFile(qm::IFileChooser& chooser, bool open, const std::string& defaultExt, const std::string& filter,
                  const std::string& initialDir);

 private:
  // False while an expansion has shown that no entry can arrive twice, so the duplicate
  // check is skipped.
  bool mayRepeat = true;
  bool IsWantedKind(const std::string& entry, int kind);
  bool AddIfWantedKind(const std::string& entry, int kind, CVekList<CTextBuffer>& to, qm::CTextIndex& index);
  // One step of a walk: the folder being listed (open), the trusted part of its entries' paths
  // and the folders above it (for --follow, so that a loop is not entered again).
  struct CWalk {
    size_t trusted;
    std::vector<std::pair<uint64_t, uint64_t>> ancestors;
    qm::CWalkFilter* filter = nullptr;
    size_t rootLength = 0;  // an entry's path below the walked item begins here
  };
  bool WalkEntry(int dir, const std::string& name, const std::string& entry, const qm::CEntryInfo& info, int depth,
                 CVekList<CTextBuffer>& to, qm::CTextIndex& index, CWalk& walk);
  bool WalkDirectory(int dir, const std::string& path, int childDepth, CVekList<CTextBuffer>& to,
                     qm::CTextIndex& index, CWalk& walk);
};

// Removes every element equal to text (each element's own case rule); returns how many.
int32_t RemoveText(CVekList<CTextBuffer>& list, const char* text);

// The directory to remember for a chosen path: its directory part, "/" for a file at the root.
std::string DirectoryOfPath(const std::string& path);
