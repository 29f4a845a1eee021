// Owned single-byte, zero-terminated texts. data == nullptr means "no text", which most
// operations treat like the empty text. A block's first and last usable bytes are always 0,
// so a freshly (re)allocated block holds the empty text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qm {

class CTextBuffer {
 public:
  char* data = nullptr;
  // Exact comparison in a list's t_Find when set; ignoring ASCII case otherwise.
  bool caseSensitive = false;

  CTextBuffer() = default;
  explicit CTextBuffer(const char* text) { Assign(text); }
  CTextBuffer(const CTextBuffer& other) : caseSensitive(other.caseSensitive) { Assign(other.data); }
  CTextBuffer(CTextBuffer&& other) noexcept;
  CTextBuffer& operator=(const CTextBuffer& other);
  CTextBuffer& operator=(CTextBuffer&& other) noexcept;
  ~CTextBuffer();

  // Resizes the block to size bytes (0 or less frees it); the content becomes the empty text.
  char* Reserve(long long size);
  // Copies text in (it may point into this buffer); null frees the block.
  char* Assign(const char* text);
  char* Assign(const std::string& text) { return Assign(text.c_str()); }
  // Appends text; null or empty changes nothing; without text it is Assign.
  char* Append(const char* text);
  // Source characters from index from to index to, both included; to is cut to the source's
  // last character. A null or empty source leaves the buffer unchanged.
  char* AssignRange(const char* source, long long from, long long to);
  // A new buffer with count characters from index, cut at the end of the text.
  CTextBuffer Mid(long long index, long long count) const;
  // A new buffer holding this text followed by other's.
  CTextBuffer Concat(const CTextBuffer& other) const;
  char* SetNumber(int32_t number);
  char* AppendNumber(int32_t number);
  // Removes trailing "\", CR, LF, tab (and "/" with alsoSlash); false when there is no text.
  bool StripTrailing(bool alsoSlash);
  // The text becomes directory (trailing separators stripped) + "/" + the name part of the old
  // text; nothing changes when there is no text or no directory.
  char* SetDirectory(const char* directory);

  size_t Length() const;
  bool IsEmpty() const { return !data || !*data; }
  const char* c_str() const { return data ? data : ""; }
  std::string str() const { return data ? std::string(data) : std::string(); }
  // Equality as a list's t_Find sees it (this element's flag decides); nulls never match.
  bool EqualsText(const char* text) const;

 private:
  size_t capacity = 0;  // usable bytes of the block
  void Free();
};

// The same strip on a plain zero-terminated text, in place.
void StripTrailing(char* text, bool alsoSlash);

// Signed decimal, no separators.
std::string NumberText(long long number);

// How many line feeds data[0, length) holds (16 bytes at a time where the processor can).
size_t CountLineFeeds(const char* data, size_t length);

// ASCII case folding, the one the program means by "ignore case" for texts: A-Z and a-z only.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline std::string FoldedAscii(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

// ASCII-only case-insensitive comparison (what the program's "ignore case" means for texts).
int CompareNoCase(const char* a, const char* b);

}  // namespace qm
