// qmend's dry run: what a replacing run would change, printed as a unified diff that git apply
// takes, with a line for each rename. A sink of the run's events, as the result formats are.
//
// The changes are known exactly from the occurrences and their decisions, so no diff algorithm
// runs: the file's bytes stream past once, and the lines an occurrence touches become "-" lines
// (as they are) and "+" lines (with the replacements in place); the lines around them are the
// hunk's context. Memory stays bounded for a file of any size: a line longer than the limit is
// held up to it and shown cut with a marker, and a hunk or a file's diff that grows large moves
// from memory into an unnamed temporary file until it is printed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "colour.h"
#include "sinks/spill.h"

namespace qm::cli {

class CDiff {
 public:
  // lineLimit: the longest line shown whole (the run's buffer size); sanitize: control bytes
  // show as dots (standard output is a terminal, which they would steer).
  CDiff(const CColours& colours, size_t lineLimit, bool sanitize, std::function<void(const std::string&)> emit,
        std::function<std::string(const std::string&)> shown);
  ~CDiff();

  void ItemBegin(const std::string& path);
  void ContentPassed(const char* data, size_t length, uint64_t offset);
  // Bytes passed far from every change, of which only the line count is given (see
  // IRunViews::ContentSkipped).
  void ContentSkipped(uint64_t offset, size_t length, uint64_t lineFeeds);
  void ContentOccurrence(const char* data, uint64_t offset, size_t start, size_t length);
  void NameOccurrence();
  void OccurrenceReplacement(const std::string& text);
  void OccurrenceDecided(bool replaced);
  void ContentReplaced(const std::string& path);
  void ItemRenamed(const std::string& path, const std::string& newName);
  void RenameFailed(const std::string& path, const std::string& newName, const std::string& cause);
  void RunEnded();
  // The files whose diff could not be made whole, each with why; not printed.
  struct CBroken {
    std::string path, why;
  };
  const std::vector<CBroken>& BrokenPaths() const { return brokenPaths; }

  // prefix + path for a header or a rename line, in double quotes with C escapes (as git writes
  // such a name, and git apply reads it back) when it holds a control byte, a quote or a
  // backslash, or with quoteHigh a byte above ASCII.
  static std::string HeaderName(const std::string& prefix, const std::string& path, bool quoteHigh);

 private:
  // A line as it is held: at most lineLimit bytes of it, and how many more it had.
  struct CLine {
    std::string text;   // without its line end
    uint64_t cut = 0;
    bool ended = false;  // it has its line end ('\n')
  };
  struct COccurrence {
    uint64_t start, end;
    bool sameKnown;       // the matched bytes were short enough to keep
    std::string matched;  // (when sameKnown)
    std::string replacement;
    bool replaced = false;
  };

  const CColours& colours;
  size_t lineLimit;
  bool sanitize;
  std::function<void(const std::string&)> emit;
  std::function<std::string(const std::string&)> shown;

  // The item being worked on.
  std::string path;
  bool inItem = false;
  bool inName = false;        // the occurrences now announced are in the name
  bool contentDone = false;
  uint64_t fed = 0;           // file offset of the next byte to come
  std::deque<COccurrence> occurrences;  // announced, not yet passed, in file order
  uint64_t oldLeft = 0;       // bytes of the current occurrence still to pass (old side only)
  // Outside a change both sides share one line; inside one each side has its own.
  bool inBlock = false;
  CLine shared, oldLine, newLine;
  int64_t oldLines = 0, newLines = 0;  // complete lines so far on each side
  // The hunk being built: its body, its "+" lines waiting for the block's "-" lines to end,
  // and its numbers.
  bool hunkOpen = false;
  std::unique_ptr<CSpill> hunk, added, file;
  int64_t hunkOldStart = 0, hunkNewStart = 0, hunkOldCount = 0, hunkNewCount = 0;
  int trailing = 0;             // context lines after the last block, already in the hunk
  std::deque<CLine> recent;     // context lines not (yet) in a hunk, the last few only
  std::vector<CBroken> brokenPaths;
  bool countInChange = false;  // a line count came where the lines were needed (see ContentSkipped)

  void Reset();
  void Feed(const char* data, size_t length);
  void Plain(const char* data, size_t length);
  void PlainContext(const char* data, size_t length);
  void ContextLine(CLine line);
  void BeginBlock();
  void EndBlock();
  void FlushAdded();
  void CheckBlockEnd();
  void SideBytes(CLine& side, const char* data, size_t length, bool old);
  void SideLine(CLine& line, bool old);
  void CloseHunk();
  void FinishContent();
  std::string Body(char marker, const CLine& line) const;
  std::string NewPath(const std::string& item, const std::string& newName) const;
};

}  // namespace qm::cli
