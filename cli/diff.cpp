#include "diff.h"

#include <algorithm>
#include <cstring>

#include "engine/run_views.h"
#include "foundation/text_buffer.h"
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

}  // namespace

CDiff::CDiff(const CColours& palette, size_t longestLine, bool sanitizeText, std::function<void(const std::string&)> sink,
             std::function<std::string(const std::string&)> shownPath)
    : colours(palette),
      lineLimit(std::max<size_t>(longestLine, 1)),
      sanitize(sanitizeText),
      emit(std::move(sink)),
      shown(std::move(shownPath)),
      hunk(std::make_unique<CSpill>(kHunkMemory)),
      added(std::make_unique<CSpill>(kHunkMemory)),
      file(std::make_unique<CSpill>(kFileMemory)) {}

CDiff::~CDiff() = default;

std::string CDiff::HeaderName(const std::string& prefix, const std::string& item, bool quoteHigh) {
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

void CDiff::Reset() {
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
  file->Clear();
}

void CDiff::ItemBegin(const std::string& item) {
  Reset();
  path = item;
  inItem = true;
}

void CDiff::RunEnded() { Reset(); }

void CDiff::ContentOccurrence(const char* data, uint64_t offset, size_t start, size_t length) {
  if (!inItem || inName) return;
  COccurrence o{offset + start, offset + start + length, length <= kKeptMatch, std::string(), std::string(), false};
  if (o.sameKnown) o.matched.assign(data + start, length);
  occurrences.push_back(std::move(o));
}

void CDiff::NameOccurrence() {
  if (!inName) FinishContent();
  inName = true;
}

void CDiff::OccurrenceReplacement(const std::string& text) {
  if (inName || occurrences.empty()) return;
  occurrences.back().replacement = text;
}

void CDiff::OccurrenceDecided(bool replaced) {
  if (inName || occurrences.empty()) return;
  occurrences.back().replaced = replaced;
}

void CDiff::ContentPassed(const char* data, size_t length, uint64_t offset) {
  if (!inItem || inName || contentDone) return;
  (void)offset;  // every byte comes once, in order: offset is always fed
  Feed(data, length);
}

void CDiff::ContentSkipped(uint64_t offset, size_t length, uint64_t lineFeeds) {
  if (!inItem || inName || contentDone) return;
  (void)offset;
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
void CDiff::Feed(const char* data, size_t length) {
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
void CDiff::Plain(const char* data, size_t length) {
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

void CDiff::PlainContext(const char* data, size_t length) {
  const char* end = data + length;
  // While a hunk is open each line may belong to it.
  while (hunkOpen && data < end) {
    const char* newline = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
    const size_t n = newline ? static_cast<size_t>(newline - data) : static_cast<size_t>(end - data);
    AppendCapped(shared, data, n, lineLimit);
    data += n;
    if (!newline) return;
    ++data;
    shared.ended = true;
    ContextLine(std::move(shared));
    shared = CLine();
  }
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
  while (data < end) {
    const char* newline = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
    const size_t n = newline ? static_cast<size_t>(newline - data) : static_cast<size_t>(end - data);
    AppendCapped(shared, data, n, lineLimit);
    data += n;
    if (!newline) return;
    ++data;
    shared.ended = true;
    ContextLine(std::move(shared));
    shared = CLine();
  }
}

void CDiff::ContextLine(CLine line) {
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

void CDiff::BeginBlock() {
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

void CDiff::CheckBlockEnd() {
  if (inBlock && oldLeft == 0 && AtStart(oldLine.text, oldLine.cut) && AtStart(newLine.text, newLine.cut)) EndBlock();
}

// A block's "+" lines wait until an unchanged line (or the hunk's end) comes, so that changed
// lines that follow each other show all their "-" lines, then all their "+" lines.
void CDiff::EndBlock() {
  inBlock = false;
  trailing = 0;
}

void CDiff::FlushAdded() {
  if (added->Broken()) hunk->Break();
  if (!added->Empty()) added->Drain([this](const std::string& text) { hunk->Append(text); });
}

void CDiff::SideBytes(CLine& side, const char* data, size_t length, bool old) {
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

void CDiff::SideLine(CLine& line, bool old) {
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

void CDiff::CloseHunk() {
  if (!hunkOpen) return;
  FlushAdded();
  hunkOpen = false;
  file->Append(colours.Paint(Paint::Hunk, "@@ -" + Range(hunkOldStart, hunkOldCount) + " +" +
                                               Range(hunkNewStart, hunkNewCount) + " @@") +
               "\n");
  if (hunk->Broken()) file->Break();
  hunk->Drain([this](const std::string& text) { file->Append(text); });
  trailing = 0;
}

// The end of the content: what waits at the file's end, then its last, unended lines.
void CDiff::FinishContent() {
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

std::string CDiff::Body(char marker, const CLine& line) const {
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

void CDiff::ContentReplaced(const std::string& item) {
  if (!inItem || item != path) return;
  FinishContent();
  if (file->Broken() || countInChange) {
    // A diff with a piece twice, or with lines left out, would be applied as something the run
    // never does.
    brokenPaths.push_back({shown(item), countInChange ? "its diff lost lines it needed (a worker counted them)"
                                                      : "its diff could not be held in a temporary file (TMPDIR)"});
    return;
  }
  if (file->Empty()) return;  // every replacement gave the text it replaced
  const std::string header = colours.Paint(Paint::Header, "--- " + HeaderName("a/", shown(item), sanitize)) + "\n" +
                             colours.Paint(Paint::Header, "+++ " + HeaderName("b/", shown(item), sanitize)) + "\n";
  emit(header);
  file->Drain(emit);
}

std::string CDiff::NewPath(const std::string& item, const std::string& newName) const {
  std::string p = WithoutDotSlash(shown(item));
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + newName;
}

void CDiff::ItemRenamed(const std::string& item, const std::string& newName) {
  std::string old = WithoutDotSlash(shown(item));
  while (old.size() > 1 && old.back() == '/') old.pop_back();
  const std::string renamed = NewPath(item, newName);
  if (renamed == old) return;  // every occurrence kept: nothing changes
  emit(colours.Paint(Paint::Header, "rename " + HeaderName("", old, sanitize) + " \u2192 " + HeaderName("", renamed, sanitize)) + "\n");
}

void CDiff::RenameFailed(const std::string& item, const std::string& newName, const std::string& cause) {
  std::string old = WithoutDotSlash(shown(item));
  while (old.size() > 1 && old.back() == '/') old.pop_back();
  emit(colours.Paint(Paint::Header, "rename " + HeaderName("", old, sanitize) + " \u2192 " + HeaderName("", NewPath(item, newName), sanitize)) +
       colours.Paint(Paint::Match, "  renamimg error: " + cause) + "\n");
}

}  // namespace qm::cli
