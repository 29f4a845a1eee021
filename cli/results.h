// qmend's result formats: sinks of the run's events that print a line for each result as it
// becomes known. The report format is the run's own report lines; the others are built here
// from the occurrences and the content bytes the run passes on.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "colour.h"

namespace qm {
class CRun;
}

namespace qm::cli {

// Quiet: nothing at all (a filter's standard output carries the text itself).
enum class Format { Report, Grep, Count, Json, FilesWithMatches, Quiet };

// "report", "grep", "count" or "json".
bool ParseFormat(const std::string& text, Format& format);

struct OutputOptions {
  Format format = Format::Grep;
  bool formatGiven = false;
  bool lineNumbers = true;
  bool column = false;
  bool withFileName = true;
  bool fileNameGiven = false;
  int before = 0, after = 0;
  int64_t maxCount = -1;  // matching lines per file; -1: no limit
  // Standard output is a terminal: a control byte of a file would steer it, and shows as a dot.
  bool sanitize = false;
};

class CResults {
 public:
  // emit writes one piece of standard output (the caller notes a failed write).
  CResults(const OutputOptions& options, const CColours& colours, std::function<void(const std::string&)> emit);

  void Attach(CRun* r) { run = r; }
  // Paths shown other than as the run knows them (the copy of standard input).
  void ShowPathAs(const std::string& runPath, const std::string& shown) { shownPaths[runPath] = shown; }
  // Items at or below the full path full are shown under the path the user gave for it, so that
  // the lines read as the command line did ("src/a.c", not the whole path from the root).
  void ShowPrefixAs(std::string full, const std::string& given) {
    auto [entry, added] = prefixes.emplace(std::move(full), given);
    if (added) givenOrder.push_back(&*entry);
  }
  // Room for n more of them, for a caller about to give many.
  void ReservePrefixes(size_t n) {
    prefixes.reserve(prefixes.size() + n);
    givenOrder.reserve(givenOrder.size() + n);
  }
  bool PrintsReport() const { return options.format == Format::Report; }
  // Only the line formats need the content's bytes.
  bool WantsContentPassed() const {
    return options.format == Format::Grep || options.format == Format::Count || options.format == Format::Json;
  }
  // A count looks at the passed bytes only for a line feed after the last occurrence.
  bool PassedLineEndsSuffice() const { return options.format == Format::Count; }
  // A path of the run as the lines show it.
  std::string Shown(const std::string& p) const;

  void ItemBegin(const std::string& path);
  void ContentPassed(const char* data, size_t length, uint64_t offset);
  // As ContentPassed, for a count: the bytes' place and the offset of their last line feed.
  void LineEndsPassed(uint64_t offset, size_t length, uint64_t lastLineEnd);
  void ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length);
  void NameOccurrence(const std::string& name, size_t start, size_t length);
  void ContentReplaced(const std::string& path);
  void ItemRenamed(const std::string& path, const std::string& newName);
  void Failure(const std::string& path, const std::string& cause);
  void RunEnded(int totalFound, int failures, bool cancelled);

 private:
  // Whether the count still asks if a line feed follows the last occurrence, and the bytes
  // [offset, offset + length) reach past it.
  bool LineEndOpen(uint64_t offset, size_t length) const {
    return countedTo != UINT64_MAX && !lineEndSince && offset + length > countedTo;
  }
  struct Occurrence {
    uint64_t start, end;
    std::string text;  // the matched bytes (json only)
  };
  struct Line {
    int64_t number;
    std::string text;  // without its line end
  };

  OutputOptions options;
  const CColours& colours;
  std::function<void(const std::string&)> emit;
  CRun* run = nullptr;
  std::unordered_map<std::string, std::string> shownPaths;
  // Full path -> as given; looked up by a path's own ancestors, so that a command line of
  // thousands of paths costs no search through all of them per item.
  std::unordered_map<std::string, std::string> prefixes;
  // The same entries in the order given, and the one an item last was: a list of files is run in
  // that order, so the next item is mostly the next entry, found without the table's lookup
  // (which misses the cache on a long list).
  std::vector<const std::pair<const std::string, std::string>*> givenOrder;
  mutable size_t lastGiven = 0;

  // The item being worked on.
  std::string path;
  // Its path as the lines begin with it (shown as given, made printable, painted), made at its
  // first line: every line of the item and its count begin so.
  std::string paintedPath;
  bool paintedPathMade = false;
  const std::string& PaintedPath();
  // The line being put together, kept from line to line so that its room is reused.
  std::string lineOut;
  bool inItem = false;
  bool contentSeen = false;
  bool contentDone = false;
  bool listed = false;          // -l: the path is out
  int64_t matchingLines = 0;
  bool limitReached = false;
  // The line being assembled: the bytes from its start at file offset lineStart up to fed.
  uint64_t fed = 0;
  uint64_t lineStart = 0;
  int64_t lineNumber = 1;
  std::string line;
  std::deque<Occurrence> pending;   // occurrences not yet behind a complete line, in file order
  std::deque<Line> beforeLines;      // the last lines that no occurrence touched (-B)
  int afterLeft = 0;                 // lines still to show after an occurrence (-A)
  int64_t lastShown = 0;             // number of the last line shown in this item (0: none)
  bool anyShown = false;             // a group of lines is out (in any item): "--" before the next
  std::vector<std::pair<size_t, size_t>> nameMatches;
  std::string name;
  // The count format needs no line's text, only whether an occurrence begins on the line where
  // the last one ended: the file offset of the last occurrence's last byte (none yet: UINT64_MAX),
  // and whether a line end has passed since.
  uint64_t countedTo = UINT64_MAX;
  bool lineEndSince = false;
  void CountOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length);

  // The run's numbers for the json end line.
  int itemsWithMatches = 0, replaced = 0, renamed = 0;
  bool itemMatched = false;

  void CompleteLine(bool hasEnd);
  void FinishContent();
  void FinishItem();
  void ShowLine(int64_t number, const std::string& text, bool matching,
                const std::vector<std::pair<size_t, size_t>>& spans);
  void StopItem();
};

}  // namespace qm::cli
