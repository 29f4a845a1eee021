// The lines of one file's content, put together from its bytes as they pass, each handed on
// with the occurrences that touch it: what grep's lines and JSON's match records are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace qm::cli {

class CFileOutput;

class CLines {
 public:
  using Spans = std::vector<std::pair<size_t, size_t>>;
  struct COccurrence {
    uint64_t start, end;  // file offsets
    std::string text;     // the matched bytes, for a taker that wants them
  };
  // Who the lines are for.
  class ITaker {
   public:
    // Whether the lines no occurrence touches are wanted now (as context); else they are only
    // counted.
    virtual bool WantsEveryLine() const = 0;
    // An occurrence that begins on line number, which begins at file offset lineStart; given
    // before the line itself.
    virtual void Begins(const COccurrence& occurrence, int64_t number, uint64_t lineStart, CFileOutput& out) = 0;
    // A complete line: its text without its line end, and the part of it each occurrence that
    // touches it covers (none: no occurrence touches it).
    virtual void Line(int64_t number, const std::string& text, const Spans& spans, CFileOutput& out) = 0;

   protected:
    ~ITaker() = default;
  };

  void Reset();
  // Reset, for content that begins at file offset offset, the start of line number number.
  void StartAt(uint64_t offset, int64_t number);
  // An occurrence, in file order, before the bytes it covers pass.
  void Add(COccurrence occurrence) { pending.push_back(std::move(occurrence)); }
  // The occurrences not yet behind a complete line are dropped (a limit was reached).
  void Drop() { pending.clear(); }
  // The next bytes of the content: every byte comes once, in order.
  void Feed(const char* data, size_t length, ITaker& taker, CFileOutput& out);
  // The next length bytes, whole lines that hold lineFeeds line feeds, touched by no occurrence
  // and wanted by nobody: only counted.
  void Skip(size_t length, uint64_t lineFeeds);
  // The content's end: its last line, if it has no line end. Only the first call does anything,
  // and only after bytes were fed.
  void Finish(ITaker& taker, CFileOutput& out);

 private:
  bool seen = false, done = false;
  // The line being assembled: the bytes from its start at file offset lineStart up to fed.
  uint64_t fed = 0;
  uint64_t lineStart = 0;
  int64_t lineNumber = 1;
  std::string line;
  std::deque<COccurrence> pending;  // occurrences not yet behind a complete line, in file order
  // The complete line as it is handed on; kept from line to line so that their room is reused.
  std::string text;
  Spans spans;

  void CompleteLine(bool hasEnd, ITaker& taker, CFileOutput& out);
};

}  // namespace qm::cli
