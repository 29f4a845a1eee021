// qmend's output formats and the options they are printed with. Each format is a sink in a file
// of its own (sink.h says what a sink is); the list below is the one place that makes it known.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One line for each format: its name in the code, its name after --format ("" for a format
// chosen another way: -l, a filter's or a dry run's standard output), and the function, in
// the format's own file, that makes its sink.
#define QM_CLI_FORMATS(X) \
  X(Report, "report", MakeReportSink) \
  X(Grep, "grep", MakeGrepSink) \
  X(Count, "count", MakeCountSink) \
  X(Json, "json", MakeJsonSink) \
  X(FilesWithMatches, "", MakeFilesWithMatchesSink) \
  X(Quiet, "", MakeQuietSink) \
  X(Diff, "", MakeDiffSink) \
  X(Changes, "", MakeChangesSink) \
  /* the list's end */

namespace qm::cli {

// Quiet: nothing at all (a filter's standard output carries the text itself). Diff: what a
// replacing run would change, as a unified diff (--dry-run). Changes: what a replacing run
// changed, a line each, and the counts (its default; --format report gives the report).
#define QM_CLI_FORMAT_VALUE(value, name, make) value,
enum class Format { QM_CLI_FORMATS(QM_CLI_FORMAT_VALUE) };
#undef QM_CLI_FORMAT_VALUE

// A format's name after --format ("report", "grep", "count", "json").
bool ParseFormat(const std::string& text, Format& format);
// The names --format takes, in the list's order: the command line accepts what the list holds.
std::vector<std::string> FormatNames();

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
  // --binary: a binary file's lines are shown, each control byte in them as \xHH. decodesUtf16:
  // the run reads a file with a UTF-16 byte order mark as its text, which is no binary file.
  bool escapeBinary = false;
  bool decodesUtf16 = false;
  // -o: each occurrence on a line of its own; -v: the lines without one are the ones shown
  // (counted, listed); --count-matches: -c counts occurrences, not lines; -q: nothing is
  // printed, and a search ends at its first occurrence (with -v its first line without one).
  bool onlyMatching = false;
  bool invert = false;
  bool countMatches = false;
  bool quiet = false;
  // The run keeps an undo journal: the closing line of Changes says how to take it back.
  bool undoable = false;
};

class ISink;
struct CSinkSetup;
// The sink of a format, made with setup.
std::unique_ptr<ISink> MakeSink(Format format, const CSinkSetup& setup);

#define QM_CLI_FORMAT_MAKER(value, name, make) std::unique_ptr<ISink> make(const CSinkSetup& setup);
QM_CLI_FORMATS(QM_CLI_FORMAT_MAKER)
#undef QM_CLI_FORMAT_MAKER

}  // namespace qm::cli
