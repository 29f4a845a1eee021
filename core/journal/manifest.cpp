/*
 * Turns manifest records into text lines and reads such lines back into a CManifest. Writing
 * escapes free text first and then joins the fields with single spaces; reading splits at those
 * spaces first and unescapes afterwards, so an escaped field can never shift its neighbours. The
 * writers and the parser share no table of the format: field order and field counts are repeated
 * on both sides and must change together. Records are collected in line order, and later lines
 * settle earlier ones by number. A line that cannot be read is noted as damaged and reading goes
 * on, so one bad line does not cost the rest.
 */
#include "journal/manifest.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace qm::journal {

namespace {

// Used by both EscapeField and UnescapeField, so the two agree on which bytes may stand bare. The
// parameter is unsigned so that bytes from 0x80 up compare as large values and fail the upper
// bound.
bool Plain(unsigned char c) { return c > 0x20 && c < 0x7F && c != '%' && c != '\\'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Adjacent, leading or trailing spaces give empty fields, so "a " yields "a" and "". An empty line
// yields one empty field, which is why callers may read f[0] unchecked.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (at <= line.size()) {
    size_t space = line.find(' ', at);
    if (space == std::string::npos) space = line.size();
    fields.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  return fields;
}

// Takes decimal digits alone: no sign, no blanks, and not the empty text. On false, value may
// already be changed.
bool ToNumber(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// The cap of 1000000000 keeps the cast within a 32-bit int. On false, value is left as it was.
bool ToInt(const std::string& text, int& value) {
  uint64_t v;
  if (!ToNumber(text, v) || v > 1000000000) return false;
  value = static_cast<int>(v);
  return true;
}

// Escapes nothing itself: a caller passes free text through EscapeField first, since a bare space
// here would read back as one more field.
std::string Join(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t k = 0; k < fields.size(); ++k) {
    if (k) line += ' ';
    line += fields[k];
  }
  return line + "\n";
}

// Fills r in the field order CRecord::Line writes. On false r may be half filled, so the caller
// must drop it.
bool ParseRecord(const std::vector<std::string>& f, CRecord& r) {
  uint64_t n = 0;
  // The key and ten values; the count is checked before any index above 0 is used.
  if (f[0] == "content" && f.size() == 11) {
    r.kind = RecordKind::Content;
    // A record without a name or a kept file name could not be used to restore anything, so "-" in
    // either place fails the record, while an empty hash is accepted.
    return ToInt(f[1], r.seq) && UnescapeField(f[2], r.folder) && ToNumber(f[3], r.folderDev) &&
           ToNumber(f[4], r.folderIno) && UnescapeField(f[5], r.name) && r.old.Parse(f[6]) &&
           UnescapeField(f[7], r.method) && UnescapeField(f[8], r.kept) && r.now.Parse(f[9]) &&
           UnescapeField(f[10], r.hash) && !r.name.empty() && !r.kept.empty();
  }
  if (f[0] == "rename" && f.size() == 9) {
    r.kind = RecordKind::Rename;
    // A rename stores just the device and inode of the entry. Size and time in old stay 0, so such
    // a record is to be compared with SameInode, not Matches.
    bool ok = ToInt(f[1], r.seq) && UnescapeField(f[2], r.folder) && ToNumber(f[3], r.folderDev) &&
              ToNumber(f[4], r.folderIno) && UnescapeField(f[5], r.name) && UnescapeField(f[6], r.newName) &&
              ToNumber(f[7], r.old.dev) && ToNumber(f[8], n);
    r.old.ino = n;
    return ok && !r.name.empty() && !r.newName.empty();
  }
  return false;
}

}  // namespace

// For example "a b%" becomes "a%20b%25". The two special cases come first because a bare "-" is
// reserved for the empty field.
std::string EscapeField(const std::string& raw) {
  if (raw.empty()) return "-";
  if (raw == "-") return "%2D";
  std::string out;
  out.reserve(raw.size());
  for (unsigned char c : raw) {
    if (Plain(c)) {
      out += static_cast<char>(c);
    } else {
      // Room for "%", two hex digits and the terminator; c is unsigned, so it never needs more
      // than two digits.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// raw must not be the same string as text, as it is cleared before text is read. On false it holds
// whatever was decoded up to the bad byte.
bool UnescapeField(const std::string& text, std::string& raw) {
  raw.clear();
  if (text == "-") return true;
  if (text.empty()) return false;
  for (size_t k = 0; k < text.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    if (c == '%') {
      // Both digits must be there: "%4" at the end of the text is refused.
      if (k + 2 >= text.size()) return false;
      int hi = HexValue(text[k + 1]), lo = HexValue(text[k + 2]);
      if (hi < 0 || lo < 0) return false;
      raw += static_cast<char>(hi * 16 + lo);
      k += 2;
    } else if (Plain(c)) {
      raw += static_cast<char>(c);
    } else {
      return false;
    }
  }
  return true;
}

CFileIdentity CFileIdentity::Of(const struct stat& st) {
  CFileIdentity id;
  id.dev = static_cast<uint64_t>(st.st_dev);
  id.ino = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<uint64_t>(st.st_size);
  id.mtimeSec = st.st_mtim.tv_sec;
  id.mtimeNsec = st.st_mtim.tv_nsec;
  return id;
}

bool CFileIdentity::SameInode(const struct stat& st) const {
  return dev == static_cast<uint64_t>(st.st_dev) && ino == static_cast<uint64_t>(st.st_ino);
}

bool CFileIdentity::Matches(const struct stat& st) const {
  return SameInode(st) && size == static_cast<uint64_t>(st.st_size) && mtimeSec == st.st_mtim.tv_sec &&
         mtimeNsec == st.st_mtim.tv_nsec;
}

// Seconds may be negative, for times before 1970; the nanoseconds are padded to nine digits so
// that the text reads as a decimal fraction.
std::string CFileIdentity::Text() const {
  char text[128];
  std::snprintf(text, sizeof text, "%llu:%llu:%llu:%lld.%09lld", static_cast<unsigned long long>(dev),
                static_cast<unsigned long long>(ino), static_cast<unsigned long long>(size),
                static_cast<long long>(mtimeSec), static_cast<long long>(mtimeNsec));
  return text;
}

// On false some fields may already be overwritten.
bool CFileIdentity::Parse(const std::string& text) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    size_t colon = text.find(':', at);
    parts.push_back(text.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  if (parts.size() != 4) return false;
  size_t dot = parts[3].find('.');
  if (dot == std::string::npos) return false;
  uint64_t sec = 0, nsec = 0;
  // ToNumber takes no sign, so the minus is noted here, skipped, and put back below. The part
  // after the dot is a count of nanoseconds, not a fraction: "-1.000000005" gives seconds -1 and
  // nanoseconds 5.
  bool negative = !parts[3].empty() && parts[3][0] == '-';
  if (!ToNumber(parts[0], dev) || !ToNumber(parts[1], ino) || !ToNumber(parts[2], size) ||
      !ToNumber(parts[3].substr(negative ? 1 : 0, dot - (negative ? 1 : 0)), sec) ||
      !ToNumber(parts[3].substr(dot + 1), nsec) || nsec >= 1000000000)
    return false;
  mtimeSec = negative ? -static_cast<int64_t>(sec) : static_cast<int64_t>(sec);
  mtimeNsec = static_cast<int64_t>(nsec);
  return true;
}

// The state is not part of the line; it is read back from a separate "done" or "failed" line.
std::string CRecord::Line() const {
  if (kind == RecordKind::Content)
    return Join({"content", std::to_string(seq), EscapeField(folder), std::to_string(folderDev),
                 std::to_string(folderIno), EscapeField(name), old.Text(), EscapeField(method), EscapeField(kept),
                 now.Text(), EscapeField(hash)});
  return Join({"rename", std::to_string(seq), EscapeField(folder), std::to_string(folderDev),
               std::to_string(folderIno), EscapeField(name), EscapeField(newName), std::to_string(old.dev),
               std::to_string(old.ino)});
}

std::string CManifest::Header() const {
  std::string text = std::string(kManifestMagic) + "\n";
  text += Join({"id", EscapeField(id)});
  text += Join({"time", std::to_string(time)});
  text += Join({"pattern", EscapeField(pattern)});
  text += Join({"replacement", EscapeField(replacement)});
  if (!undoOf.empty()) text += Join({"undo-of", EscapeField(undoOf)});
  return text;
}

// Records still open count too, since their old content may be in the folder.
uint64_t CManifest::KeptBytes() const {
  uint64_t bytes = 0;
  for (const CRecord& r : records)
    if (r.kind == RecordKind::Content && r.state != RecordState::Failed) bytes += r.old.size;
  return bytes;
}

int CManifest::ChangeCount() const {
  int n = 0;
  for (const CRecord& r : records)
    if (r.state != RecordState::Failed) ++n;
  return n;
}

std::string EndLine(int found, int changed, int renamed, int failures, bool cancelled) {
  return Join({"end", std::to_string(found), std::to_string(changed), std::to_string(renamed),
               std::to_string(failures), cancelled ? "1" : "0"});
}

std::string UndoneByLine(const std::string& undoId, int restored, int left) {
  return Join({"undone-by", EscapeField(undoId), std::to_string(restored), std::to_string(left)});
}

// Whatever manifest held before is discarded, even when the first line is then refused.
bool ParseManifest(const std::string& text, CManifest& manifest) {
  manifest = CManifest();
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kManifestMagic) return false;
  int number = 1;
  auto damaged = [&manifest, &number](const std::string& bad) {
    ++manifest.damagedLines;
    manifest.damaged.push_back("line " + std::to_string(number) + ": " + bad.substr(0, 200));
  };
  while (std::getline(in, line)) {
    ++number;
    // A successful getline reaches the end of the stream only if no newline closed the line.
    if (in.eof() && !text.empty() && text.back() != '\n') {
      // A last line without its end was cut off as it was written: nothing it says is sure.
      damaged(line);
      break;
    }
    std::vector<std::string> f = Split(line);
    const std::string& key = f[0];
    int n = 0;
    std::string value;
    bool ok = true;
    if (key == "id" && f.size() == 2) ok = UnescapeField(f[1], manifest.id);
    else if (key == "time" && f.size() == 2) {
      uint64_t t = 0;
      ok = ToNumber(f[1], t);
      manifest.time = static_cast<int64_t>(t);
    } else if (key == "pattern" && f.size() == 2) ok = UnescapeField(f[1], manifest.pattern);
    else if (key == "replacement" && f.size() == 2) ok = UnescapeField(f[1], manifest.replacement);
    else if (key == "undo-of" && f.size() == 2) ok = UnescapeField(f[1], manifest.undoOf);
    else if (key == "content" || key == "rename") {
      CRecord r;
      ok = ParseRecord(f, r);
      // A record that failed to parse is not added, so a later "done" with its number finds no
      // match, unless another record has that number, and counts as a damaged line as well.
      if (ok) manifest.records.push_back(r);
    } else if ((key == "done" || key == "failed") && f.size() == 2 && ToInt(f[1], n)) {
      ok = false;
      // Searched from the newest record back, so if a number occurs twice the later record is
      // settled. A second settling line for a record replaces the first.
      for (auto it = manifest.records.rbegin(); it != manifest.records.rend(); ++it) {
        if (it->seq != n) continue;
        it->state = key == "done" ? RecordState::Done : RecordState::Failed;
        ok = true;
        break;
      }
    } else if (key == "end" && f.size() == 6) {
      int cancelled = 0;
      ok = ToInt(f[1], manifest.found) && ToInt(f[2], manifest.changed) && ToInt(f[3], manifest.renamed) &&
           ToInt(f[4], manifest.failures) && ToInt(f[5], cancelled);
      manifest.ended = ok;
      manifest.cancelled = cancelled != 0;
    } else if (key == "undone-by" && f.size() == 4) {
      ok = UnescapeField(f[1], manifest.undoneBy) && ToInt(f[2], manifest.undoneRestored) &&
           ToInt(f[3], manifest.undoneLeft);
    } else {
      // Reached by unknown keys and by known ones with a wrong field count or an unreadable record
      // number.
      ok = false;
    }
    if (!ok) damaged(line);
  }
  return true;
}

}  // namespace qm::journal
