// The run's events as they reach one sink: the front keeps the file being formatted, gives the
// sink's file format that file's events, and writes what each call made. Everything here runs
// on the run's thread; a search's workers may format their files themselves, each with a format
// of its own (MakeItemFormat), and the front then writes their finished bytes in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/item_format.h"
#include "sinks/sink.h"

namespace qm {
class CRun;
}

namespace qm::cli {

class CSinkFront : public IItemFormats {
 public:
  using Emit = CFileOutput::Emit;
  using Show = CFilePath::Show;
  // emit writes one piece of standard output (the caller notes a failed write); show gives a
  // path of the run as the output shows it.
  CSinkFront(std::unique_ptr<ISink> made, Emit emit, Show show);
  ~CSinkFront() override;
  CSinkFront(const CSinkFront&) = delete;
  CSinkFront& operator=(const CSinkFront&) = delete;

  // The run whose search may stop reading a file when the format has what it needs of it.
  void Attach(CRun* r) { run = r; }
  // Tells the files the user named from those a walk found (CFilePath::Named); set before the
  // run begins.
  void SetNamed(CFilePath::NamedBy named) { namedBy = std::move(named); }
  // -q: a search ends once something is selected (an occurrence; -v: a line without one).
  void StopAtFirstSelected() { stopAtSelected = true; }
  // Whether any format selected something (CFileOutput::Select, or a file with an occurrence
  // formatted on a worker).
  bool AnySelected() const { return anySelected; }
  const CSinkNeeds& Needs() const { return needs; }

  void ItemBegin(const std::string& path);
  void ContentPassed(const char* data, size_t length, uint64_t offset);
  void LineEndsPassed(uint64_t offset, size_t length, uint64_t lastLineEnd);
  void ContentSkipped(uint64_t offset, size_t length, uint64_t lineFeeds);
  void ContentBinary();
  void ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length);
  void NameOccurrence(const std::string& name, size_t start, size_t length);
  void OccurrenceReplacement(const std::string& text);
  void OccurrenceDecided(bool replaced);
  void ContentReplaced(const std::string& path);
  void ItemRenamed(const std::string& path, const std::string& newName);
  void RenameFailed(const std::string& path, const std::string& newName, const std::string& cause);
  void Failure(const std::string& path, const std::string& cause);
  void ReportLine(const std::string& line);
  void RunEnded(int totalFound, int failures, bool cancelled);

  // IItemFormats: a worker's format is the sink's file format over paths shown as here; the
  // file it formatted gets no events of its content here (its failures were formatted too).
  std::unique_ptr<IItemFormat> MakeItemFormat() override;
  void NextItemFormatted() override { nextFormatted = true; }
  void WriteFormatted(const char* bytes, size_t length, const CFormatMarks& marks) override;
  void FormatFrom(uint64_t offset, int64_t line) override;

  // The files whose output could not be made whole, each with why; not printed.
  struct CWithheld {
    std::string path, why;
  };
  const std::vector<CWithheld>& Withheld() const { return withheld; }

 private:
  std::unique_ptr<ISink> sink;
  std::unique_ptr<IFileFormat> format;
  CSinkNeeds needs;
  Emit write;
  Show shownBy;
  CFilePath::NamedBy namedBy;
  CRun* run = nullptr;
  bool stopAtSelected = false, anySelected = false;
  // The file's occurrences taken so far, of its content and of its name, and whether the one
  // last announced is in the name: they count for the run once the change is made.
  int takenInContent = 0, takenInName = 0;
  bool occurrenceInName = false;
  // The file begun (until the next begins or the run ends), and another path an event names.
  bool inFile = false;
  CFilePath file, other;
  bool fileMatched = false;
  // The file begun was formatted on a worker; the next one begun will be.
  bool fileFormatted = false, nextFormatted = false;
  CRunTotals totals;
  // What the last call made, and the sink's own bytes to go in front of it.
  CFileOutput out, lead;
  std::vector<CWithheld> withheld;
  // A dry run's diff made on a worker, or why it was left out, until the change is known placed.
  static constexpr size_t kPendingMemory = 1 << 20;
  std::unique_ptr<CSpill> pending;
  std::string pendingWhy;

  void DropPending();

  const CFilePath& PathOf(const std::string& path);
  void Selected();
  void EndFile();
  // After each call: acts on the marks of what it made and writes it.
  void Written();
};

}  // namespace qm::cli
