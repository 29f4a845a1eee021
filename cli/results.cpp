#include "results.h"

#include <algorithm>
#include <cstring>

#include "engine/run.h"
#include "foundation/text_buffer.h"
#include "json_line.h"
#include "sinks/text.h"

namespace qm::cli {

bool ParseFormat(const std::string& text, Format& format) {
  if (text == "report") format = Format::Report;
  else if (text == "grep") format = Format::Grep;
  else if (text == "count") format = Format::Count;
  else if (text == "json") format = Format::Json;
  else return false;
  return true;
}

CResults::CResults(const OutputOptions& given, const CColours& palette, std::function<void(const std::string&)> sink)
    : options(given), colours(palette), emit(std::move(sink)) {
  if (options.format != Format::Grep) options.before = options.after = 0;
}

std::string CResults::Shown(const std::string& p) const {
  if (!shownPaths.empty()) {
    auto it = shownPaths.find(p);
    if (it != shownPaths.end()) return it->second;
  }
  // The longest given path that is p or a folder above it: p itself, then each of its folders
  // from the nearest, written with and without the slash that ends it.
  const std::pair<const std::string, std::string>* best = nullptr;
  auto at = [&](size_t length) {
    auto hit = prefixes.find(p.substr(0, length));
    if (hit != prefixes.end()) best = &*hit;
    return best != nullptr;
  };
  // p itself first, without a copy: a named file is the common case.
  for (size_t k = lastGiven; k < std::min(lastGiven + 2, givenOrder.size()); ++k) {
    if (givenOrder[k]->first == p) {
      lastGiven = k;
      return givenOrder[k]->second;
    }
  }
  auto named = prefixes.find(p);
  if (named != prefixes.end()) best = &*named;
  if (!best) {
    for (size_t k = p.size(); k-- > 0;) {
      if (p[k] != '/') continue;
      if (k + 1 < p.size() && at(k + 1)) break;
      if (k > 0 && at(k)) break;
    }
  }
  if (!best) return p;
  if (p == best->first) return best->second;
  std::string given = best->second;
  std::string rest = p.substr(best->first.size());
  if (!rest.empty() && rest.front() == '/' && !given.empty() && given.back() == '/') rest.erase(0, 1);
  else if (!rest.empty() && rest.front() != '/' && !given.empty() && given.back() != '/') given += '/';
  return given + rest;
}

void CResults::ItemBegin(const std::string& item) {
  FinishItem();
  path = item;
  paintedPathMade = false;
  inItem = true;
  contentSeen = contentDone = listed = limitReached = itemMatched = false;
  matchingLines = 0;
  fed = lineStart = 0;
  lineNumber = 1;
  line.clear();
  pending.clear();
  beforeLines.clear();
  afterLeft = 0;
  lastShown = 0;
  nameMatches.clear();
  name.clear();
  countedTo = UINT64_MAX;
  lineEndSince = false;
  if (options.format == Format::Json) emit(CJsonLine().Text("type", "begin").Text("path", Shown(path)).Done());
}

void CResults::StopItem() {
  // Only a search may leave the rest of a file unread: a replacing run must finish the file.
  if (run && run->RunOptions().searchOnly) run->SkipItem();
}

void CResults::LineEndsPassed(uint64_t offset, size_t length, uint64_t lastLineEnd) {
  contentSeen = true;
  if (options.format != Format::Count || !LineEndOpen(offset, length)) return;
  // A line feed at or after the last occurrence's last byte.
  lineEndSince = lastLineEnd != UINT64_MAX && lastLineEnd >= countedTo;
}

void CResults::ContentPassed(const char* data, size_t length, uint64_t offset) {
  contentSeen = true;
  if (options.format == Format::Report || options.format == Format::FilesWithMatches || options.format == Format::Quiet)
    return;
  if (options.format == Format::Count) {
    // Only the stretch after the last occurrence, and only up to its first line end.
    if (!LineEndOpen(offset, length)) return;
    const size_t from = countedTo > offset ? static_cast<size_t>(countedTo - offset) : 0;
    lineEndSince = std::memchr(data + from, '\n', length - from) != nullptr;
    return;
  }
  // The run gives every byte once, in order: offset is always fed.
  while (length > 0) {
    if (afterLeft == 0 && options.before == 0) {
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
    if (newline) CompleteLine(true);
  }
}

void CResults::ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length) {
  if (options.format == Format::Report || options.format == Format::Quiet) return;
  itemMatched = true;
  if (options.format == Format::FilesWithMatches) {
    if (!listed) emit(Shown(path) + "\n");
    listed = true;
    StopItem();
    return;
  }
  if (limitReached) return;
  if (options.format == Format::Count) {
    CountOccurrence(data, dataLength, offset, start, length);
    return;
  }
  Occurrence o{offset + start, offset + start + length, std::string()};
  if (options.format == Format::Json) o.text.assign(data + start, length);
  pending.push_back(std::move(o));
}

// A line is matching when an occurrence touches it: a non-empty one any of its bytes, an empty
// one its position; an empty occurrence at the file's end (dataLength: nothing follows) touches
// no line. Counted as the lines complete would count them, without assembling any line.
void CResults::CountOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length) {
  if (length == 0 && start >= dataLength) return;
  const uint64_t first = offset + start;
  const uint64_t last = first + (length > 0 ? length - 1 : 0);
  // The first line touched is new unless the last occurrence ended on it: no line end between.
  bool newLine = countedTo == UINT64_MAX || lineEndSince;
  if (!newLine && first > countedTo) {
    const size_t from = countedTo > offset ? static_cast<size_t>(countedTo - offset) : 0;
    newLine = std::memchr(data + from, '\n', start - from) != nullptr;
  } else if (!newLine) {
    newLine = first > countedTo;
  }
  int64_t lines = newLine ? 1 : 0;
  // Every line end inside it (but on its last byte) starts one more touched line.
  lines += static_cast<int64_t>(CountLineFeeds(data + start, static_cast<size_t>(last - first)));
  matchingLines += lines;
  countedTo = last;
  lineEndSince = false;
  if (options.maxCount >= 0 && matchingLines >= options.maxCount) {
    limitReached = true;
    StopItem();
  }
}

void CResults::CompleteLine(bool hasEnd) {
  const uint64_t lineEnd = fed;
  const size_t textLength = line.size() - (hasEnd ? 1 : 0);
  std::vector<std::pair<size_t, size_t>> spans;
  for (const Occurrence& o : pending) {
    const bool empty = o.start == o.end;
    if (o.start >= lineEnd) break;
    if (empty ? o.start < lineStart : o.end <= lineStart) continue;
    size_t from = static_cast<size_t>(std::max(o.start, lineStart) - lineStart);
    size_t to = o.end < lineStart + textLength ? static_cast<size_t>(o.end - lineStart) : textLength;
    from = std::min(from, textLength);
    spans.push_back({from, std::max(from, to)});
    if (options.format == Format::Json && o.start >= lineStart && !limitReached) {
      emit(CJsonLine()
               .Text("type", "match")
               .Text("path", Shown(path))
               .Text("where", "content")
               .Number("line", lineNumber)
               .Number("column", static_cast<int64_t>(o.start - lineStart) + 1)
               .Number("offset", static_cast<int64_t>(o.start))
               .Number("length", static_cast<int64_t>(o.end - o.start))
               .Text("text", o.text)
               .Done());
    }
  }
  while (!pending.empty() && (pending.front().start == pending.front().end ? pending.front().start < lineEnd
                                                                           : pending.front().end <= lineEnd))
    pending.pop_front();

  const std::string text = line.substr(0, textLength);
  if (!spans.empty() && !limitReached) {
    ++matchingLines;
    if (options.format == Format::Grep) {
      for (const Line& before : beforeLines) ShowLine(before.number, before.text, false, {});
      beforeLines.clear();
      ShowLine(lineNumber, text, true, spans);
      afterLeft = options.after;
    }
    if (options.maxCount >= 0 && matchingLines >= options.maxCount) {
      limitReached = true;
      pending.clear();
      // The lines after the last one shown are still wanted as its context.
      if (afterLeft == 0) StopItem();
    }
  } else if (afterLeft > 0) {
    ShowLine(lineNumber, text, false, {});
    --afterLeft;
  } else if (options.before > 0) {
    beforeLines.push_back({lineNumber, text});
    if (beforeLines.size() > static_cast<size_t>(options.before)) beforeLines.pop_front();
  }
  lineStart = lineEnd;
  ++lineNumber;
  line.clear();
}

const std::string& CResults::PaintedPath() {
  if (!paintedPathMade) {
    paintedPath = colours.Paint(Paint::Path, Printable(Shown(path), options.sanitize));
    paintedPathMade = true;
  }
  return paintedPath;
}

void CResults::ShowLine(int64_t number, const std::string& text, bool matching,
                        const std::vector<std::pair<size_t, size_t>>& spans) {
  lineOut.clear();
  if ((options.before > 0 || options.after > 0) && anyShown && (lastShown == 0 || number > lastShown + 1))
    lineOut += colours.Paint(Paint::Separator, "--") + "\n";
  const std::string separator = colours.Paint(Paint::Separator, matching ? ":" : "-");
  if (options.withFileName) {
    lineOut += PaintedPath();
    lineOut += separator;
  }
  if (options.lineNumbers) lineOut += colours.Paint(Paint::LineNumber, std::to_string(number)) + separator;
  if (options.column && matching) lineOut += std::to_string(spans.front().first + 1) + separator;
  lineOut += Highlighted(text, spans, colours, options.sanitize);
  lineOut += '\n';
  emit(lineOut);
  lastShown = number;
  anyShown = true;
}

void CResults::FinishContent() {
  if (contentDone || !contentSeen) return;
  contentDone = true;
  if (options.format == Format::Report || options.format == Format::FilesWithMatches) return;
  if (!line.empty()) CompleteLine(false);
  pending.clear();
}

void CResults::FinishItem() {
  if (!inItem) return;
  inItem = false;
  FinishContent();
  if (!nameMatches.empty() && options.format == Format::Grep) {
    // A name's occurrences on one line: the path, then the name with each match marked.
    emit(PaintedPath() + colours.Paint(Paint::Separator, ":") + " " + Highlighted(name, nameMatches, colours, options.sanitize) + "\n");
  }
  if (options.format == Format::Count && (contentSeen || !nameMatches.empty())) {
    int64_t n = matchingLines + (nameMatches.empty() ? 0 : 1);
    if (options.maxCount >= 0) n = std::min(n, options.maxCount);
    lineOut.clear();
    if (options.withFileName) {
      lineOut += PaintedPath();
      lineOut += colours.Paint(Paint::Separator, ":");
    }
    lineOut += std::to_string(n);
    lineOut += '\n';
    emit(lineOut);
  }
  if (itemMatched) ++itemsWithMatches;
}

void CResults::NameOccurrence(const std::string& itemName, size_t start, size_t length) {
  if (options.format == Format::Report || options.format == Format::Quiet) return;
  FinishContent();
  itemMatched = true;
  if (options.format == Format::FilesWithMatches) {
    if (!listed) emit(Shown(path) + "\n");
    listed = true;
    StopItem();
    return;
  }
  if (options.format == Format::Json) {
    emit(CJsonLine()
             .Text("type", "match")
             .Text("path", Shown(path))
             .Text("where", "name")
             .Number("offset", static_cast<int64_t>(start))
             .Number("length", static_cast<int64_t>(length))
             .Text("text", itemName.substr(start, length))
             .Done());
    return;
  }
  name = itemName;
  nameMatches.push_back({start, start + length});
}

void CResults::ContentReplaced(const std::string& item) {
  FinishContent();
  ++replaced;
  if (options.format == Format::Json) emit(CJsonLine().Text("type", "replaced").Text("path", Shown(item)).Done());
}

void CResults::ItemRenamed(const std::string& item, const std::string& newName) {
  ++renamed;
  if (options.format == Format::Json)
    emit(CJsonLine().Text("type", "renamed").Text("path", Shown(item)).Text("name", newName).Done());
}

void CResults::Failure(const std::string& item, const std::string& cause) {
  FinishContent();
  if (options.format == Format::Json)
    emit(CJsonLine().Text("type", "error").Text("path", Shown(item)).Text("cause", cause).Done());
}

void CResults::RunEnded(int totalFound, int failures, bool cancelled) {
  FinishItem();
  if (options.format == Format::Json) {
    emit(CJsonLine()
             .Text("type", "end")
             .Number("found", totalFound)
             .Number("items_with_matches", itemsWithMatches)
             .Number("replaced", replaced)
             .Number("renamed", renamed)
             .Number("errors", failures)
             .Bool("cancelled", cancelled)
             .Done());
  }
}

}  // namespace qm::cli
