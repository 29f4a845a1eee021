/*
 * Converts text between UTF-16 and UTF-8 piece by piece through iconv. Both directions share
 * Convert, which leaves a sequence cut off at the end of its input for the caller to put before
 * the next bytes. Decoding fills a file in memory and fails if such a rest remains at the end;
 * encoding writes the byte order mark itself, ahead of the first text.
 */
#include "engine/utf16_source.h"

#include <cerrno>
#include <memory>
#include "platform/posix.h"

namespace qm {

namespace {

const char* Name(Utf16Order order) { return order == Utf16Order::Little ? "UTF-16LE" : "UTF-16BE"; }

// Converts in[0, length) and appends to out; the bytes of an incomplete sequence at the end
// stay in in (moved to its front), their count in length. False on an invalid sequence.
bool Convert(iconv_t cd, char* in, size_t& length, std::string& out) {
  char block[64 * 1024];
  char* from = in;
  size_t left = length;
  while (left > 0) {
    char* to = block;
    size_t room = sizeof block;
    size_t r = ::iconv(cd, &from, &left, &to, &room);
    out.append(block, static_cast<size_t>(to - block));
    if (r != static_cast<size_t>(-1)) continue;
    // The output block is full, but iconv has advanced from and left, so the next round goes on
    // from there with the block emptied.
    if (errno == E2BIG) continue;
    if (errno == EINVAL) break;  // an incomplete sequence: wait for more
    errno = EILSEQ;
    return false;
  }
  // Copying forward is right for overlapping ranges here, since from never lies before in.
  for (size_t k = 0; k < left; ++k) in[k] = from[k];
  length = left;
  return true;
}

}  // namespace

Utf16Order Utf16OrderOfStart(const char* start, size_t length) {
  if (length < 2) return Utf16Order::None;
  const auto* mark = reinterpret_cast<const unsigned char*>(start);
  if (mark[0] == 0xFF && mark[1] == 0xFE) return Utf16Order::Little;
  if (mark[0] == 0xFE && mark[1] == 0xFF) return Utf16Order::Big;
  return Utf16Order::None;
}

Utf16Order Utf16OrderOf(int fd) {
  char mark[2];
  return os::ReadAt(fd, mark, 2, 0) == 2 ? Utf16OrderOfStart(mark, 2) : Utf16Order::None;
}

bool CUtf16Text::Decode(int fd, Utf16Order order) {
  text = os::CFd(os::CreateMemoryFile("quillmend-utf16"));
  if (!text) return false;
  iconv_t cd = ::iconv_open("UTF-8", Name(order));
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::unique_ptr<void, int (*)(void*)> closer(cd, [](void* c) { return ::iconv_close(static_cast<iconv_t>(c)); });
  constexpr size_t kBlock = 256 * 1024;
  std::unique_ptr<char[]> block(new char[kBlock + 8]);
  size_t held = 0;
  uint64_t offset = 2;  // after the mark
  std::string out;
  for (;;) {
    long r = os::ReadAt(fd, block.get() + held, kBlock, offset);
    if (r < 0) return false;
    if (r == 0) break;
    offset += static_cast<uint64_t>(r);
    size_t length = held + static_cast<size_t>(r);
    out.clear();
    if (!Convert(cd, block.get(), length, out)) return false;
    // Little endian bytes 41 00 42 00 43 give "AB" and leave 1 byte held; the next read lands at
    // block + 1, right behind it.
    held = length;
    if (!os::WriteAll(text.Get(), out.data(), out.size())) return false;
  }
  if (held > 0) {
    // An odd last byte or a surrogate without its pair.
    errno = EILSEQ;
    return false;
  }
  // The writes left the offset at the end, so it goes back for readers that start at the current
  // position.
  return os::Seek(text.Get(), 0, SEEK_SET) == 0;
}

CUtf16Encoder::CUtf16Encoder(Utf16Order byteOrder) : order(byteOrder) { cd = ::iconv_open(Name(order), "UTF-8"); }

CUtf16Encoder::~CUtf16Encoder() {
  if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
}

bool CUtf16Encoder::Encode(const char* bytes, size_t length, std::string& out) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  if (!markWritten) {
    out += order == Utf16Order::Little ? "\xFF\xFE" : "\xFE\xFF";
    markWritten = true;
  }
  held.append(bytes, length);
  size_t left = held.size();
  if (!Convert(cd, held.data(), left, out)) return false;
  // For E2 82 and then AC, the first call holds two bytes and the second encodes the whole
  // character.
  held.resize(left);
  return true;
}

}  // namespace qm
