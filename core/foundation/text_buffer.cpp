#include "foundation/text_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace qm {

#endif

namespace {
// Spaces are not in the set, so a name ending in a blank keeps it.
bool IsTrailingJunk(char c, bool alsoSlash) {
  return c == '\\' || c == '\r' || c == '\n' || c == '\t' || (alsoSlash && c == '/');
}
}  // namespace

// Both texts must be non-null. Bytes are compared unsigned, so those from 0x80 up sort after
// ASCII, and a text that is a prefix of the other sorts first: "ab" against "ABC" compares 0 with
// 'c' and gives -1.
int CompareNoCase(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    unsigned char x = static_cast<unsigned char>(LowerAscii(static_cast<char>(*p)));
    unsigned char y = static_cast<unsigned char>(LowerAscii(static_cast<char>(*q)));
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

std::string NumberText(long long number) { return std::to_string(number); }

// The source gives up its block, so its destructor frees nothing.
CTextBuffer::CTextBuffer(CTextBuffer&& other) noexcept
    : data(other.data), caseSensitive(other.caseSensitive), capacity(other.capacity) {
  other.data = nullptr;
  other.capacity = 0;
}

CTextBuffer& CTextBuffer::operator=(const CTextBuffer& other) {
  if (this != &other) {
    // Assign leaves the flag alone, so it is copied separately.
    Assign(other.data);
    caseSensitive = other.caseSensitive;
  }
  return *this;
}

CTextBuffer& CTextBuffer::operator=(CTextBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    data = other.data;
    capacity = other.capacity;
    caseSensitive = other.caseSensitive;
    other.data = nullptr;
    other.capacity = 0;
  }
  return *this;
}

CTextBuffer::~CTextBuffer() { Free(); }

void CTextBuffer::Free() {
  std::free(data);
  data = nullptr;
  capacity = 0;
}

char* CTextBuffer::Reserve(long long size) {
  if (size <= 0) {
    Free();
    return nullptr;
  }
  char* block = static_cast<char*>(std::realloc(data, static_cast<size_t>(size)));
  if (!block) {
    // A failed realloc leaves the old block allocated, so it must be freed here.
    Free();
    return nullptr;
  }
  data = block;
  capacity = static_cast<size_t>(size);
  data[0] = 0;
  // With size 1 this is the same byte as the first one.
  data[capacity - 1] = 0;
  return data;
}

char* CTextBuffer::Assign(const char* text) {
  if (!text) {
    Free();
    return nullptr;
  }
  size_t len = std::strlen(text);
  // The source may lie inside our own block: copy it out before resizing.
  char* copy = static_cast<char*>(std::malloc(len + 1));
  if (!copy) {
    Free();
    return nullptr;
  }
  std::memcpy(copy, text, len + 1);
  Free();
  data = copy;
  capacity = len + 1;
  return data;
}

char* CTextBuffer::Append(const char* text) {
  if (!text || !*text) return data;
  if (!data) return Assign(text);
  size_t oldLen = std::strlen(data);
  size_t addLen = std::strlen(text);
  // Must be tested before realloc, which may move the block and leave text dangling. Appending
  // "ab" to itself saves "ab" first, then gives "abab" in 5 bytes.
  bool aliased = text >= data && text < data + capacity;
  std::string saved;
  if (aliased) saved.assign(text, addLen);
  char* block = static_cast<char*>(std::realloc(data, oldLen + addLen + 1));
  if (!block) {
    Free();
    return nullptr;
  }
  data = block;
  capacity = oldLen + addLen + 1;
  std::memcpy(data + oldLen, aliased ? saved.data() : text, addLen);
  data[oldLen + addLen] = 0;
  return data;
}

char* CTextBuffer::AssignRange(const char* source, long long from, long long to) {
  if (!source || !*source) return data;
  long long len = static_cast<long long>(std::strlen(source));
  if (from < 0) from = 0;
  // For "abcdef" with from 2 and to 10, to becomes 5 and the 4 characters "cdef" are taken.
  if (to > len - 1) to = len - 1;
  if (from > to || from >= len) {
    // A range that selects nothing gives the empty text, unlike an empty source, which keeps the
    // old one.
    Reserve(1);
    return data;
  }
  std::string part(source + from, static_cast<size_t>(to - from + 1));
  return Assign(part.c_str());
}

CTextBuffer CTextBuffer::Mid(long long index, long long count) const {
  CTextBuffer result;
  long long len = static_cast<long long>(Length());
  if (index < 0) index = 0;
  if (len == 0 || index >= len || count <= 0) {
    result.Reserve(1);
    return result;
  }
  // Compared by subtraction because index + count could overflow for a huge count.
  if (count > len - index) count = len - index;
  std::string part(data + index, static_cast<size_t>(count));
  result.Assign(part.c_str());
  return result;
}

CTextBuffer CTextBuffer::Concat(const CTextBuffer& other) const {
  CTextBuffer result;
  // c_str() turns a missing text into an empty one, so the result holds a text even when both
  // sides have none.
  result.Assign(c_str());
  result.Append(other.data);
  return result;
}

char* CTextBuffer::SetNumber(int32_t number) { return Assign(NumberText(number).c_str()); }

char* CTextBuffer::AppendNumber(int32_t number) { return Append(NumberText(number).c_str()); }

bool CTextBuffer::StripTrailing(bool alsoSlash) {
  if (!data) return false;
  qm::StripTrailing(data, alsoSlash);
  return true;
}

char* CTextBuffer::SetDirectory(const char* directory) {
  if (!data || !directory) return data;
  // Copied first, as directory may point into this buffer.
  std::string dir(directory);
  while (!dir.empty() && IsTrailingJunk(dir.back(), true)) dir.pop_back();
  std::string old(data);
  size_t slash = old.find_last_of('/');
  std::string name = slash == std::string::npos ? old : old.substr(slash + 1);
  return Assign((dir + "/" + name).c_str());
}

size_t CTextBuffer::Length() const { return data ? std::strlen(data) : 0; }

bool CTextBuffer::EqualsText(const char* text) const {
  if (!data || !text) return false;
  return caseSensitive ? std::strcmp(data, text) == 0 : CompareNoCase(data, text) == 0;
}

// Shortens by writing zeros, so no block is resized: "a/\r\n" becomes "a" with alsoSlash and "a/"
// without.
void StripTrailing(char* text, bool alsoSlash) {
  if (!text) return;
  size_t len = std::strlen(text);
  while (len > 0 && IsTrailingJunk(text[len - 1], alsoSlash)) text[--len] = 0;
}

size_t CountLineFeeds(const char* data, size_t length) {
  size_t count = 0, at = 0;
#if defined(__SSE2__)
  // Each byte lane counts the line feeds it saw (a match is -1, subtracted), for up to 255
  // blocks before it could wrap; then the lanes are summed. The baseline x86-64 has no popcnt
  // instruction: a popcount of each block's mask was a library call per 16 bytes.
  const __m128i feed = _mm_set1_epi8('\n');
  while (at + 16 <= length) {
    const size_t blocks = std::min<size_t>((length - at) / 16, 255);
    __m128i lanes = _mm_setzero_si128();
    for (size_t b = 0; b < blocks; ++b, at += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, feed));
    }
    // Adds up the lanes of each 8-byte half; a half is at most 8 * 255 = 2040, so its low 16 bits
    // hold the whole sum.
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  // Counts the last 0 to 15 bytes, or the entire range without SSE2.
  for (; at < length; ++at) count += data[at] == '\n';
  return count;
}

}  // namespace qm
