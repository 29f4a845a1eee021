#include "sinks/lines.h"

#include <algorithm>
#include <cstring>

#include "foundation/text_buffer.h"

namespace qm::cli {

void CLines::Reset() {
  seen = done = false;
  fed = lineStart = 0;
  lineNumber = 1;
  line.clear();
  pending.clear();
}

void CLines::StartAt(uint64_t offset, int64_t number) {
  Reset();
  fed = lineStart = offset;
  lineNumber = number;
}

void CLines::Feed(const char* data, size_t length, ITaker& taker, CFileOutput& out) {
  seen = true;
  while (length > 0) {
    if (!taker.WantsEveryLine()) {
      // The lines that end before the next occurrence begins are touched by none and shown as
      // no one's context: count them in one pass, without a call per line, and keep none.
      const uint64_t next = pending.empty() ? UINT64_MAX : pending.front().start;
      const size_t room = next <= fed ? 0 : static_cast<size_t>(std::min<uint64_t>(length, next - fed));
      const char* last = room > 0 ? static_cast<const char*>(::memrchr(data, '\n', room)) : nullptr;
      if (last) {
        const size_t n = static_cast<size_t>(last + 1 - data);
        lineNumber += static_cast<int64_t>(CountLineFeeds(data, n));
        fed += n;
        lineStart = fed;
        line.clear();
        data += n;
        length -= n;
      }
      if (pending.empty()) {
        line.append(data, length);
        fed += length;
        return;
      }
      if (length == 0) return;
    }
    const char* newline = static_cast<const char*>(std::memchr(data, '\n', length));
    size_t n = newline ? static_cast<size_t>(newline - data) + 1 : length;
    line.append(data, n);
    fed += n;
    data += n;
    length -= n;
    if (newline) CompleteLine(true, taker, out);
  }
}

void CLines::Skip(size_t length, uint64_t lineFeeds) {
  seen = true;
  // Skipped bytes begin where a line begins: whatever was assembled before them is a line's.
  lineNumber += static_cast<int64_t>(lineFeeds);
  fed += length;
  lineStart = fed;
  line.clear();
}

// A line is touched by a non-empty occurrence that covers any of its bytes, and by an empty one
// at its position.
void CLines::CompleteLine(bool hasEnd, ITaker& taker, CFileOutput& out) {
  const uint64_t lineEnd = fed;
  const size_t textLength = line.size() - (hasEnd ? 1 : 0);
  spans.clear();
  for (const COccurrence& o : pending) {
    const bool empty = o.start == o.end;
    if (o.start >= lineEnd) break;
    if (empty ? o.start < lineStart : o.end <= lineStart) continue;
    size_t from = static_cast<size_t>(std::max(o.start, lineStart) - lineStart);
    size_t to = o.end < lineStart + textLength ? static_cast<size_t>(o.end - lineStart) : textLength;
    from = std::min(from, textLength);
    spans.push_back({from, std::max(from, to)});
    if (o.start >= lineStart) taker.Begins(o, lineNumber, lineStart, out);
  }
  while (!pending.empty() && (pending.front().start == pending.front().end ? pending.front().start < lineEnd
                                                                           : pending.front().end <= lineEnd))
    pending.pop_front();
  text.assign(line, 0, textLength);
  taker.Line(lineNumber, text, spans, out);
  lineStart = lineEnd;
  ++lineNumber;
  line.clear();
}

void CLines::Finish(ITaker& taker, CFileOutput& out) {
  if (done || !seen) return;
  done = true;
  if (!line.empty()) CompleteLine(false, taker, out);
  pending.clear();
}

}  // namespace qm::cli
