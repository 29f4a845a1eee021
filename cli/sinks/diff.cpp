// --dry-run: what a replacing run would change, printed as a unified diff that git apply takes,
// with a line for each rename.
//
// The changes are known exactly from the occurrences and their decisions, so no diff algorithm
// runs: the file's bytes stream past once, and the lines an occurrence touches become "-" lines
// (as they are) and "+" lines (with the replacements in place); the lines around them are the
// hunk's context. Memory stays bounded for a file of any size: a line longer than the limit is
// held up to it and shown cut with a marker, and a hunk or a file's diff that grows large moves
// from memory into an unnamed temporary file until it is written.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

#include "engine/run_views.h"
#include "foundation/text_buffer.h"
#include "sinks/sink.h"
#include "sinks/spill.h"
#include "sinks/text.h"

namespace qm::cli {

namespace {

constexpr int kContextLines = 3;
// The longest match whose bytes are kept to see whether its replacement changes anything; a
// longer one counts as a change (its lines then show as "-" and "+" alike, still a valid diff).
constexpr size_t kKeptMatch = 4096;
constexpr size_t kFileMemory = 1 << 20;
constexpr size_t kHunkMemory = 1 << 18;
constexpr const char* kCutMarker = "[... ";

bool AtStart(const std::string& text, uint64_t cut) { return text.empty() && cut == 0; }

// The first limit bytes of a line are kept; the rest are only counted.
template <typename Line>
void AppendCapped(Line& line, const char* data, size_t length, size_t limit) {
  const size_t take = std::min(length, limit - std::min(limit, line.text.size()));
  line.text.append(data, take);
  line.cut += length - take;
}

std::string WithoutDotSlash(std::string p) {
  while (p.size() > 2 && p.compare(0, 2, "./") == 0) {
    p.erase(0, 2);
    while (!p.empty() && p.front() == '/') p.erase(0, 1);
  }
  return p;
}

std::string Range(int64_t start, int64_t count) {
  if (count == 1) return std::to_string(start);
  // An empty range names the line after which it lies.
  return std::to_string(count == 0 ? start - 1 : start) + "," + std::to_string(count);
}

// prefix + path for a header or a rename line, in double quotes with C escapes (as git writes
// such a name, and git apply reads it back) when it holds a control byte, a quote or a
// backslash, or with quoteHigh a byte above ASCII.
std::string HeaderName(const std::string& prefix, const std::string& item, bool quoteHigh) {
  std::string p = WithoutDotSlash(item);
  // "a/" + an absolute path: git apply run in "/" finds it.
  if (!prefix.empty())
    while (!p.empty() && p.front() == '/') p.erase(0, 1);
  const std::string name = prefix + p;
  bool plain = true;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || (quoteHigh && c >= 0x80) || c == '"' || c == '\\') plain = false;
  if (plain) return name;
  // As git writes such a name, and git apply reads it back.
  std::string out = "\"";
  for (unsigned char c : name) {
    switch (c) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7f || (quoteHigh && c >= 0x80)) {
          char octal[8];
          std::snprintf(octal, sizeof octal, "\\%03o", c);
          out += octal;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

class CDiffFormat : public IFileFormat {
 public:
  explicit CDiffFormat(const CSinkSetup& setup);

  void Begin(const CFilePath& path, CFileOutput&) override;
  void ContentPassed(const char* data, size_t length, uint64_t offset, CFileOutput& out) override;
  // Bytes passed far from every change, of which only the line count is given (see
  // IRunViews::ContentSkipped).
  void ContentSkipped(uint64_t offset, size_t length, uint64_t lineFeeds, CFileOutput& out) override;
  void ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length,
                         CFileOutput& out) override;
  void NameOccurrence(const std::string& name, size_t start, size_t length, CFileOutput& out) override;
  void OccurrenceReplacement(const std::string& text) override;
  void OccurrenceDecided(bool replaced) override;
  void ContentReplaced(const CFilePath& path, CFileOutput& out) override;
  void Renamed(const CFilePath& path, const std::string& newName, CFileOutput& out) override;
  void RenameFailed(const CFilePath& path, const std::string& newName, const std::string& cause,
                    CFileOutput& out) override;
  void End(CFileOutput&) override { Reset(); }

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

  // The item being worked on.
  const CFilePath* file = nullptr;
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
  // and its numbers; and the file's diff so far, until the file is known to be replaced.
  bool hunkOpen = false;
  std::unique_ptr<CSpill> hunk, added, fileDiff;
  int64_t hunkOldStart = 0, hunkNewStart = 0, hunkOldCount = 0, hunkNewCount = 0;
  int trailing = 0;             // context lines after the last block, already in the hunk
  std::deque<CLine> recent;     // context lines not (yet) in a hunk, the last few only
  bool countInChange = false;  // a line count came where the lines were needed (see ContentSkipped)

  void Reset();
  void Feed(const char* data, size_t length);
  void Plain(const char* data, size_t length);
  void PlainContext(const char* data, size_t length);
  // The line at data, up to end, added to the one being read; once it has ended, given to
  // ContextLine. False when the bytes end inside the line.
  bool TakeContextLine(const char*& data, const char* end);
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
  static std::pair<std::string, std::string> RenameNames(const CFilePath& path, const std::string& newName);
  std::string RenameLine(const std::string& old, const std::string& renamed) const;
};

CDiffFormat::CDiffFormat(const CSinkSetup& setup)
    : colours(setup.colours),
      lineLimit(std::max<size_t>(setup.lineLimit, 1)),
      sanitize(setup.options.sanitize),
      hunk(std::make_unique<CSpill>(kHunkMemory)),
      added(std::make_unique<CSpill>(kHunkMemory)),
      fileDiff(std::make_unique<CSpill>(kFileMemory)) {}

void CDiffFormat::Reset() {
  inItem = inName = contentDone = inBlock = hunkOpen = countInChange = false;
  fed = oldLeft = 0;
  occurrences.clear();
  shared = oldLine = newLine = CLine();
  oldLines = newLines = 0;
  hunkOldStart = hunkNewStart = hunkOldCount = hunkNewCount = 0;
  trailing = 0;
  recent.clear();
  hunk->Clear();
  added->Clear();
  fileDiff->Clear();
}

void CDiffFormat::Begin(const CFilePath& path, CFileOutput&) {
  Reset();
  file = &path;
  inItem = true;
}

void CDiffFormat::ContentOccurrence(const char* data, size_t, uint64_t offset, size_t start, size_t length,
                                    CFileOutput&) {
  if (!inItem || inName) return;
  COccurrence o{offset + start, offset + start + length, length <= kKeptMatch, std::string(), std::string(), false};
  if (o.sameKnown) o.matched.assign(data + start, length);
  occurrences.push_back(std::move(o));
}

void CDiffFormat::NameOccurrence(const std::string&, size_t, size_t, CFileOutput&) {
  if (!inName) FinishContent();
  inName = true;
}

void CDiffFormat::OccurrenceReplacement(const std::string& text) {
  if (inName || occurrences.empty()) return;
  occurrences.back().replacement = text;
}

void CDiffFormat::OccurrenceDecided(bool replaced) {
  if (inName || occurrences.empty()) return;
  occurrences.back().replaced = replaced;
}

void CDiffFormat::ContentPassed(const char* data, size_t length, uint64_t, CFileOutput&) {
  if (!inItem || inName || contentDone) return;
  // Every byte comes once, in order: the offset is always fed.
  Feed(data, length);
}

void CDiffFormat::ContentSkipped(uint64_t, size_t length, uint64_t lineFeeds, CFileOutput&) {
  if (!inItem || inName || contentDone) return;
  // Far from every change no hunk is open, and the bytes as a whole would leave only their
  // line count and their last lines, which come whole after them. Were a hunk open, its lines
  // would be missing: the file's diff is then not printed, never printed wrong.
  static_assert(2 * kContextLines + 2 <= qm::IRunViews::kNearLineFeeds && kContextLines <= qm::IRunViews::kTailLineFeeds,
                "the lines passed whole around a change must hold the diff's context");
  if (hunkOpen || inBlock || oldLeft > 0 || !occurrences.empty() || lineFeeds == 0) countInChange = true;
  oldLines += static_cast<int64_t>(lineFeeds);
  newLines += static_cast<int64_t>(lineFeeds);
  recent.clear();
  shared = CLine();
  fed += length;
}

// The bytes from fed on, through the occurrences that begin among them.
void CDiffFormat::Feed(const char* data, size_t length) {
  for (;;) {
    if (oldLeft > 0) {
      if (length == 0) return;
      const size_t k = static_cast<size_t>(std::min<uint64_t>(oldLeft, length));
      SideBytes(oldLine, data, k, true);
      data += k;
      length -= k;
      fed += k;
      oldLeft -= k;
      if (oldLeft == 0) CheckBlockEnd();
      continue;
    }
    if (!occurrences.empty() && occurrences.front().start <= fed) {
      COccurrence o = std::move(occurrences.front());
      occurrences.pop_front();
      const bool changed = o.replaced && o.start == fed && !(o.sameKnown && o.matched == o.replacement);
      if (!changed) continue;  // its bytes pass as any others
      BeginBlock();
      SideBytes(newLine, o.replacement.data(), o.replacement.size(), false);
      oldLeft = o.end - o.start;
      if (oldLeft == 0) CheckBlockEnd();
      continue;
    }
    if (length == 0) return;
    size_t k = length;
    if (!occurrences.empty()) k = static_cast<size_t>(std::min<uint64_t>(k, occurrences.front().start - fed));
    Plain(data, k);
    data += k;
    length -= k;
    fed += k;
  }
}

// Bytes no occurrence changes: inside a change, both sides take them up to the line end, where
// the change ends; after it they are context.
void CDiffFormat::Plain(const char* data, size_t length) {
  if (inBlock) {
    const char* newline = static_cast<const char*>(std::memchr(data, '\n', length));
    const size_t n = newline ? static_cast<size_t>(newline - data) + 1 : length;
    SideBytes(oldLine, data, n, true);
    SideBytes(newLine, data, n, false);
    CheckBlockEnd();
    data += n;
    length -= n;
  }
  if (length > 0) PlainContext(data, length);
}

void CDiffFormat::PlainContext(const char* data, size_t length) {
  const char* end = data + length;
  // While a hunk is open each line may belong to it.
  while (hunkOpen && data < end)
    if (!TakeContextLine(data, end)) return;
  if (data >= end) return;
  // No hunk is open: only the line count and the last few lines matter. Lines before the last
  // kContextLines complete ones are counted, not kept.
  const int64_t lines = static_cast<int64_t>(CountLineFeeds(data, static_cast<size_t>(end - data)));
  if (lines > kContextLines) {
    const char* from = end;
    for (int k = 0; k <= kContextLines; ++k) from = static_cast<const char*>(::memrchr(data, '\n', static_cast<size_t>(from - data)));
    oldLines += lines - kContextLines;
    newLines += lines - kContextLines;
    recent.clear();
    shared = CLine();
    data = from + 1;
  }
  while (data < end)
    if (!TakeContextLine(data, end)) return;
}

bool CDiffFormat::TakeContextLine(const char*& data, const char* end) {
  const char* newline = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
  const size_t n = newline ? static_cast<size_t>(newline - data) : static_cast<size_t>(end - data);
  AppendCapped(shared, data, n, lineLimit);
  data += n;
  if (!newline) return false;
  ++data;
  shared.ended = true;
  ContextLine(std::move(shared));
  shared = CLine();
  return true;
}

void CDiffFormat::ContextLine(CLine line) {
  FlushAdded();
  ++oldLines;
  ++newLines;
  if (hunkOpen && trailing < kContextLines) {
    hunk->Append(Body(' ', line));
    ++hunkOldCount;
    ++hunkNewCount;
    ++trailing;
    return;
  }
  recent.push_back(std::move(line));
  if (recent.size() <= static_cast<size_t>(kContextLines)) return;
  // More unchanged lines than two contexts hold lie between the last change and the next one:
  // the hunk ends, and the newest lines wait as the next one's leading context.
  if (hunkOpen) CloseHunk();
  recent.pop_front();
}

void CDiffFormat::BeginBlock() {
  if (inBlock) return;
  if (!hunkOpen) {
    hunkOpen = true;
    hunkOldStart = oldLines - static_cast<int64_t>(recent.size()) + 1;
    hunkNewStart = newLines - static_cast<int64_t>(recent.size()) + 1;
    hunkOldCount = hunkNewCount = 0;
  }
  for (const CLine& line : recent) {
    hunk->Append(Body(' ', line));
    ++hunkOldCount;
    ++hunkNewCount;
  }
  recent.clear();
  trailing = 0;
  inBlock = true;
  oldLine = shared;
  newLine = std::move(shared);
  shared = CLine();
}

void CDiffFormat::CheckBlockEnd() {
  if (inBlock && oldLeft == 0 && AtStart(oldLine.text, oldLine.cut) && AtStart(newLine.text, newLine.cut)) EndBlock();
}

// A block's "+" lines wait until an unchanged line (or the hunk's end) comes, so that changed
// lines that follow each other show all their "-" lines, then all their "+" lines.
void CDiffFormat::EndBlock() {
  inBlock = false;
  trailing = 0;
}

void CDiffFormat::FlushAdded() {
  if (added->Broken()) hunk->Break();
  if (!added->Empty()) added->Drain([this](const std::string& text) { hunk->Append(text); });
}

void CDiffFormat::SideBytes(CLine& side, const char* data, size_t length, bool old) {
  while (length > 0) {
    const char* newline = static_cast<const char*>(std::memchr(data, '\n', length));
    const size_t n = newline ? static_cast<size_t>(newline - data) : length;
    AppendCapped(side, data, n, lineLimit);
    if (!newline) return;
    data += n + 1;
    length -= n + 1;
    side.ended = true;
    SideLine(side, old);
  }
}

void CDiffFormat::SideLine(CLine& line, bool old) {
  if (old) {
    hunk->Append(Body('-', line));
    ++hunkOldCount;
    ++oldLines;
  } else {
    added->Append(Body('+', line));
    ++hunkNewCount;
    ++newLines;
  }
  line = CLine();
}

void CDiffFormat::CloseHunk() {
  if (!hunkOpen) return;
  FlushAdded();
  hunkOpen = false;
  fileDiff->Append(colours.Paint(Paint::Hunk, "@@ -" + Range(hunkOldStart, hunkOldCount) + " +" +
                                               Range(hunkNewStart, hunkNewCount) + " @@") +
               "\n");
  if (hunk->Broken()) fileDiff->Break();
  hunk->Drain([this](const std::string& text) { fileDiff->Append(text); });
  trailing = 0;
}

// The end of the content: what waits at the file's end, then its last, unended lines.
void CDiffFormat::FinishContent() {
  if (!inItem || contentDone) return;
  contentDone = true;
  Feed(nullptr, 0);
  if (inBlock) {
    if (!AtStart(oldLine.text, oldLine.cut)) SideLine(oldLine, true);
    if (!AtStart(newLine.text, newLine.cut)) SideLine(newLine, false);
    EndBlock();
  } else if (!AtStart(shared.text, shared.cut)) {
    ContextLine(std::move(shared));
    shared = CLine();
  }
  CloseHunk();
}

std::string CDiffFormat::Body(char marker, const CLine& line) const {
  std::string text = marker + Printable(line.text, sanitize);
  if (marker == '-') text = colours.Paint(Paint::Removed, text);
  else if (marker == '+') text = colours.Paint(Paint::Added, text);
  text += '\n';
  // The marker of a cut line is a line of its own that no hunk may hold: git apply refuses the
  // patch rather than write the cut text into the file.
  if (line.cut > 0) text += colours.Paint(Paint::Match, kCutMarker + std::to_string(line.cut) + " more bytes of this line not shown]") + "\n";
  if (!line.ended) text += "\\ No newline at end of file\n";
  return text;
}

void CDiffFormat::ContentReplaced(const CFilePath& path, CFileOutput& out) {
  if (!inItem || path.Run() != file->Run()) return;
  FinishContent();
  if (fileDiff->Broken() || countInChange) {
    // A diff with a piece twice, or with lines left out, would be applied as something the run
    // never does.
    out.Withhold(countInChange ? "its diff lost lines it needed (a worker counted them)"
                               : "its diff could not be held in a temporary file (TMPDIR)");
    return;
  }
  if (fileDiff->Empty()) return;  // every replacement gave the text it replaced
  out.Append(colours.Paint(Paint::Header, "--- " + HeaderName("a/", path.Shown(), sanitize)) + "\n" +
             colours.Paint(Paint::Header, "+++ " + HeaderName("b/", path.Shown(), sanitize)) + "\n");
  out.Append(std::move(fileDiff));
  fileDiff = std::make_unique<CSpill>(kFileMemory);
}

// The item's path as the output shows it, and the same with newName in place of the last part.
std::pair<std::string, std::string> CDiffFormat::RenameNames(const CFilePath& path, const std::string& newName) {
  std::string old = WithoutDotSlash(path.Shown());
  while (old.size() > 1 && old.back() == '/') old.pop_back();
  const size_t slash = old.rfind('/');
  std::string renamed = (slash == std::string::npos ? std::string() : old.substr(0, slash + 1)) + newName;
  return {std::move(old), std::move(renamed)};
}

std::string CDiffFormat::RenameLine(const std::string& old, const std::string& renamed) const {
  return colours.Paint(Paint::Header, "rename " + HeaderName("", old, sanitize) + " \u2192 " + HeaderName("", renamed, sanitize));
}

void CDiffFormat::Renamed(const CFilePath& path, const std::string& newName, CFileOutput& out) {
  const auto [old, renamed] = RenameNames(path, newName);
  if (renamed == old) return;  // every occurrence kept: nothing changes
  out.Append(RenameLine(old, renamed) + "\n");
}

void CDiffFormat::RenameFailed(const CFilePath& path, const std::string& newName, const std::string& cause,
                               CFileOutput& out) {
  const auto [old, renamed] = RenameNames(path, newName);
  out.Append(RenameLine(old, renamed) + colours.Paint(Paint::Match, "  renamimg error: " + cause) + "\n");
}

}  // namespace

std::unique_ptr<ISink> MakeDiffSink(const CSinkSetup& setup) {
  return std::make_unique<CFileSink<CDiffFormat>>(setup, CSinkNeeds{.contentBytes = true});
}

}  // namespace qm::cli
