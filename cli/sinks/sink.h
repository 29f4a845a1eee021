// A sink: one of qmend's outputs (grep lines, counts, -l, JSON, the report, the dry run's diff)
// as a receiver of the run's events. Each lives in a file of its own under sinks/ and is made
// known by one line in formats.h; the front (front.h) gives it the run's events.
//
// What a sink is made of, and what may be kept where:
// - IFileFormat turns the events of one file into that file's bytes. Between Begin and End it
//   keeps that file's state (its lines, its count, its records, its hunks), built from that
//   file's events alone; from one file to the next it keeps nothing but what it was made with
//   (the options, read only). Everything it makes goes into the CFileOutput each call is given.
// - ISink holds what belongs to the whole run: what the format needs of the run, what is
//   written between the files (grep's "--" between groups of different files) and what ends
//   the run (JSON's "end" record, from the run's totals).
// - The front keeps the rest of the run's state: the totals it counts from the events, and the
//   files whose output was withheld (they make the run fail). It also acts on what an output
//   asks (stop reading the file).
//
// Threads: today every call comes on the run's thread. The split is made so that a worker may
// format a file's bytes itself: a file format is used by one thread at a time and shares
// nothing writable with other formats or with its sink (CFilePath::Shown only reads the
// front's table of shown paths, complete before the run begins), while ISink's calls stay on
// the run's thread, in the list's order, as finished bytes are written.
//
// Order: for each file Begin, then its events as the run gives them, then End; then the next
// file's Begin. The run names no file's end of its own, so a file ends where the next one
// begins or the run ends, and what the run reports between two files that is no file's (a
// report line, a folder's flush failure) comes to the file format of the earlier file, or,
// before the first file, to a format with no file begun.
//
// Output: what a call adds to its CFileOutput is final; the front writes it after the call
// (results appear as they are found, in their order with what goes to standard error), and a
// worker will keep it until the file's turn. What a format may still drop (a diff until its
// file is replaced) it keeps in its own state until it is sure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "colour.h"
#include "sinks/formats.h"

namespace qm::cli {

class CSpill;

// What a format needs of the run, read once, when the run is set up.
struct CSinkNeeds {
  bool contentBytes = false;     // the content's bytes as they pass (ContentPassed)
  bool lineEndsSuffice = false;  // of them only where their line feeds are (LineEndsPassed)
  bool reportLines = false;      // the run's report lines (ReportLine)
  // of the bytes far from every occurrence only how many line feeds they hold (ContentSkipped;
  // see CViewWants::nearOccurrencesSuffice)
  bool nearOccurrencesSuffice = false;
  // nothing of a content after its first occurrence: the format stops reading there
  // (CFileOutput::StopReading) whatever the occurrence (see CViewWants::firstOccurrenceSuffices)
  bool firstOccurrenceSuffices = false;
  // every file's events on the run's thread, none formatted on a worker: what the format
  // selects (-v's lines) is known to the front only from its own calls (CFileOutput::Select)
  bool onRunThread = false;
};

// What every sink is made with.
struct CSinkSetup {
  OutputOptions options;
  const CColours& colours;
  size_t lineLimit = 0;  // the longest line a diff shows whole (the run's buffer size)
  // A path of the run as the output shows it, for a format whose texts name paths of their own
  // (the report's lines); empty: as the run knows them.
  std::function<std::string(const std::string&)> show;
};

// The run's numbers at its end.
struct CRunTotals {
  int found = 0;
  int failures = 0;
  bool cancelled = false;
  int itemsWithMatches = 0;  // items with an occurrence in their content or name
  int replaced = 0;          // contents replaced (in a dry run: that would be)
  int renamed = 0;
  int changedOccurrences = 0;  // the occurrences those replacements and renames took
};

// A path an event names, as the run knows it and as the output shows it (as the user gave it:
// CResults::ShowPrefixAs). The shown form is made when first asked: most files print nothing.
class CFilePath {
 public:
  using Show = std::function<std::string(const std::string&)>;
  using NamedBy = std::function<bool(const std::string&)>;
  // named (when given and not empty) tells a path the user named from one a walk found.
  void Set(const std::string& runPath, const Show& show, const NamedBy* named = nullptr);
  const std::string& Run() const { return path; }
  const std::string& Shown() const;
  // The user named the file (on the command line, in --files-from, standard input), rather
  // than a walk of a folder finding it: grep's -c shows a named file's 0.
  bool Named() const { return !namedBy || !*namedBy || (*namedBy)(path); }

 private:
  std::string path;
  const Show* shownBy = nullptr;
  const NamedBy* namedBy = nullptr;
  mutable std::string shown;
  mutable bool made = false;
};

// Bytes a format made, to be written in order, and the signals that travel with them.
class CFileOutput {
 public:
  using Emit = std::function<void(const std::string&)>;
  CFileOutput();
  ~CFileOutput();
  CFileOutput(const CFileOutput&) = delete;
  CFileOutput& operator=(const CFileOutput&) = delete;

  void Append(const std::string& bytes) { text += bytes; }
  void Append(const char* data, size_t length) { text.append(data, length); }
  // The text of spill after what is here: what it keeps in its temporary file is read only as
  // it is written.
  void Append(std::unique_ptr<CSpill> spill);
  bool Empty() const { return text.empty() && spills.empty(); }
  // Hands the bytes to emit in order; the output is then empty, its signals cleared.
  void WriteTo(const Emit& emit);

  // The rest of the file is of no use to the format (-l has its path, --max-count its lines):
  // a search may stop reading it.
  void StopReading() { stopReading = true; }
  bool StopsReading() const { return stopReading; }
  // The format selected something of the file (-v: a line without an occurrence): the run
  // found what it looks for.
  void Select() { selected = true; }
  bool Selected() const { return selected; }
  // These bytes begin the file's first group of lines, which the run sets apart from the
  // groups of the files before it.
  void OpenGroup() { opensGroup = true; }
  bool OpensGroup() const { return opensGroup; }
  // The file's output could not be made whole and was left out, for this reason: the run
  // names the file and fails.
  void Withhold(std::string why) { withheld = std::move(why); }
  const std::string& Withheld() const { return withheld; }

 private:
  std::string text;
  // Each spill's text goes where text had reached when it was appended.
  std::vector<std::pair<size_t, std::unique_ptr<CSpill>>> spills;
  bool stopReading = false;
  bool opensGroup = false;
  bool selected = false;
  std::string withheld;
};

// One file's events, as IRunViews gives them (see there), each with the output to write into.
// A path an event names lives for that call only.
class IFileFormat {
 public:
  virtual ~IFileFormat() = default;
  // file lives until End: the format may keep a reference to it.
  virtual void Begin(const CFilePath& file, CFileOutput& out) { (void)file, (void)out; }
  // Whether a file searched in parts may be formatted by several formats, each given one part's
  // events from a line's start on (BeginAt): nothing a part makes may depend on the parts
  // before it but the number of its first line.
  virtual bool FormatsInParts() const { return false; }
  // Begin, for the part of file from file offset offset on, the start of line number line.
  virtual void BeginAt(const CFilePath& file, uint64_t offset, int64_t line, CFileOutput& out) {
    (void)offset, (void)line;
    Begin(file, out);
  }
  virtual void ContentPassed(const char* data, size_t length, uint64_t offset, CFileOutput& out) {
    (void)data, (void)length, (void)offset, (void)out;
  }
  virtual void LineEndsPassed(uint64_t offset, size_t length, uint64_t lastLineEnd, CFileOutput& out) {
    (void)offset, (void)length, (void)lastLineEnd, (void)out;
  }
  virtual void ContentSkipped(uint64_t offset, size_t length, uint64_t lineFeeds, CFileOutput& out) {
    (void)offset, (void)length, (void)lineFeeds, (void)out;
  }
  // The next occurrence is in a binary file that the run leaves as it is: none of the file's
  // bytes may be printed (IRunEvents::ContentBinary).
  virtual void ContentBinary(CFileOutput& out) { (void)out; }
  virtual void ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length,
                                 CFileOutput& out) {
    (void)data, (void)dataLength, (void)offset, (void)start, (void)length, (void)out;
  }
  virtual void NameOccurrence(const std::string& name, size_t start, size_t length, CFileOutput& out) {
    (void)name, (void)start, (void)length, (void)out;
  }
  virtual void OccurrenceReplacement(const std::string& text) { (void)text; }
  virtual void OccurrenceDecided(bool replaced) { (void)replaced; }
  virtual void ContentReplaced(const CFilePath& path, CFileOutput& out) { (void)path, (void)out; }
  virtual void Renamed(const CFilePath& path, const std::string& newName, CFileOutput& out) {
    (void)path, (void)newName, (void)out;
  }
  virtual void RenameFailed(const CFilePath& path, const std::string& newName, const std::string& cause,
                            CFileOutput& out) {
    (void)path, (void)newName, (void)cause, (void)out;
  }
  virtual void Failure(const CFilePath& path, const std::string& cause, CFileOutput& out) {
    (void)path, (void)cause, (void)out;
  }
  virtual void ReportLine(const std::string& line, CFileOutput& out) { (void)line, (void)out; }
  // The file's last bytes; then nothing of the file may be kept.
  virtual void End(CFileOutput& out) { (void)out; }
};

class ISink {
 public:
  virtual ~ISink() = default;
  virtual CSinkNeeds Needs() const = 0;
  // A format for the files of one thread, kept to the run's end. The sink outlives it.
  virtual std::unique_ptr<IFileFormat> MakeFileFormat() const = 0;
  // Bytes of a file are about to be written: the sink may write its own in front of them.
  virtual void BeforeWrite(const CFileOutput& file, CFileOutput& lead) { (void)file, (void)lead; }
  // Every file's bytes are out: the run's last bytes.
  virtual void Finish(const CRunTotals& totals, CFileOutput& out) { (void)totals, (void)out; }
};

// A sink that writes nothing of the run's own, only its files' bytes.
template <class TFormat>
class CFileSink : public ISink {
 public:
  CFileSink(const CSinkSetup& setup, CSinkNeeds needs) : formatSetup(setup), sinkNeeds(needs) {}
  CSinkNeeds Needs() const override { return sinkNeeds; }
  std::unique_ptr<IFileFormat> MakeFileFormat() const override { return std::make_unique<TFormat>(formatSetup); }

 private:
  CSinkSetup formatSetup;
  CSinkNeeds sinkNeeds;
};

}  // namespace qm::cli
