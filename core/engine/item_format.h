// A front end's output that needs no decision (grep lines, counts, paths, JSON records), made
// for each file by the worker that searched it: the run's thread then only writes the finished
// bytes in list order. A front end that shows occurrences one by one (a prompt, the desktop's
// pages) offers none and is given every event on the run's thread, as a one-thread run gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qm {

// What travels with a piece of finished bytes.
struct CFormatMarks {
  bool opensGroup = false;  // the bytes begin the file's first group of lines (grep's "--" goes before)
  bool matched = false;     // the file's last piece: it had an occurrence
  // A dry run's diff of the file, written only when the run finds the change could be placed;
  // with withheld, the bytes are instead why the diff was left out.
  bool whenReplaced = false;
  bool withheld = false;
};

// One worker's formatter: the events of one file at a time, as IRunEvents names them (a
// failure as IRunDisplay::ShowFailure), for a search whose content alone is searched. Used by
// one thread at a time.
class IItemFormat {
 public:
  virtual ~IItemFormat() = default;
  virtual void Begin(const std::string& path) = 0;
  // Whether a file searched in parts may have each part's output made by a format of its own:
  // nothing of a part's output depends on the parts before it but the number of its first line.
  virtual bool FormatsInParts() const { return false; }
  // Begin, for the part of path from file offset offset on, the start of line number line.
  virtual void BeginAt(const std::string& path, uint64_t offset, int64_t line) {
    (void)offset, (void)line;
    Begin(path);
  }
  virtual void ContentPassed(const char* data, size_t length, uint64_t offset) = 0;
  virtual void ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start,
                                 size_t length) = 0;
  virtual void Failure(const std::string& path, const std::string& cause) = 0;
  // The occurrence that follows is in a binary file (IRunEvents::ContentBinary).
  virtual void ContentBinary() {}
  // A replacing run's occurrence: its replacement, and that it is replaced (every occurrence
  // shown is: only a run that asks nobody formats on its workers).
  virtual void OccurrenceReplacement(const std::string&) {}
  virtual void OccurrenceDecided(bool) {}
  // A dry run's file whose change is pending: what the format makes of it goes to piece, in
  // pieces as long as its own memory holds; returns why it was left out instead, if it was.
  virtual std::string ContentReplaced(const std::function<void(const std::string&)>&) { return {}; }
  virtual void End() = 0;
  // The bytes the calls since the last Take made, appended to bytes, with their marks.
  virtual void Take(std::string& bytes, CFormatMarks& marks) = 0;
  // The rest of the file is of no use to the output (a search may stop reading it).
  virtual bool StopsReading() const = 0;
};

class IItemFormats {
 public:
  virtual ~IItemFormats() = default;
  // A formatter for one worker, made on the run's thread before the worker starts.
  virtual std::unique_ptr<IItemFormat> MakeItemFormat() = 0;
  // The run's thread: the next item shown (IRunDisplay::ShowCurrentItem) comes as finished
  // bytes (WriteFormatted); the events of its content are not given again.
  virtual void NextItemFormatted() = 0;
  virtual void WriteFormatted(const char* bytes, size_t length, const CFormatMarks& marks) = 0;
  // The run's thread: the rest of the item last shown, from file offset offset (the start of
  // line number line) on, comes as events after all (its later parts could not be taken as
  // their workers searched them).
  virtual void FormatFrom(uint64_t offset, int64_t line) { (void)offset, (void)line; }
};

}  // namespace qm
