// A run's manifest: what the undo needs, as text, one record a line. Every field is escaped so
// that a path with any bytes (spaces, newlines, invalid UTF-8) stays one field of one line: a
// byte outside the printable ASCII range, a space, "%" and "\" become %XX; an empty field is "-"
// (and a field that is just "-" is "%2D").
//
//   quillmend-journal 1
//   id ID / time SECONDS / pattern P / replacement R / undo-of ID      (the run's header)
//   content N FOLDER FDEV FINO NAME OLD-ID METHOD KEPT NEW-ID HASH     (before a file is replaced)
//   rename N FOLDER FDEV FINO OLD NEW DEV INO                          (before an entry is renamed)
//   done N / failed N                                   (after the change: made, or not made)
//   end FOUND CHANGED RENAMED FAILURES CANCELLED                       (the run's end)
//   undone-by ID RESTORED LEFT                          (appended by the undo that took it back)
//
// An identity (OLD-ID, NEW-ID) is DEV:INO:SIZE:SECONDS.NANOSECONDS of the modification time.
// A record without its "done" or "failed" line comes from a run that was killed in between: the
// entries themselves tell whether its change was made.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qm::journal {

inline constexpr const char* kManifestMagic = "quillmend-journal 1";

std::string EscapeField(const std::string& raw);
// False when text is no escaped field (a stray "%" or a byte that should have been escaped).
bool UnescapeField(const std::string& text, std::string& raw);

struct CFileIdentity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;

  static CFileIdentity Of(const struct stat& st);
  // Same file, same size and modification time.
  bool Matches(const struct stat& st) const;
  bool SameInode(const struct stat& st) const;
  std::string Text() const;
  bool Parse(const std::string& text);
};

enum class RecordState { Open, Done, Failed };
enum class RecordKind { Content, Rename };

struct CRecord {
  RecordKind kind = RecordKind::Content;
  int seq = 0;
  std::string folder;  // the absolute path of the entry's folder, as the kernel gave it
  uint64_t folderDev = 0, folderIno = 0;
  std::string name;     // the file (content) or the entry's old name (rename)
  std::string newName;  // rename: the entry's new name
  CFileIdentity old;    // content: the replaced file; rename: the entry (dev and inode count)
  std::string method;   // content: how the old content was kept: link, clone or copy
  std::string kept;     // content: its name in the run's folder
  CFileIdentity now;    // content: the new file
  std::string hash;     // content: SHA-256 of the new file's bytes, in hex
  RecordState state = RecordState::Open;

  std::string Line() const;
};

struct CManifest {
  std::string id;
  int64_t time = 0;
  std::string pattern, replacement;
  std::string undoOf;  // set when this run was an undo
  std::vector<CRecord> records;
  bool ended = false;
  int found = 0, changed = 0, renamed = 0, failures = 0;
  bool cancelled = false;
  std::string undoneBy;
  int undoneRestored = 0, undoneLeft = 0;
  int damagedLines = 0;  // lines that could not be read (a record the undo cannot use)
  // Each of them, as "line N: TEXT" (at most the first 200 bytes of the line), to name it.
  std::vector<std::string> damaged;

  // The header lines, each ending in "\n".
  std::string Header() const;
  // The bytes of old contents the run's folder holds (what retention counts).
  uint64_t KeptBytes() const;
  // Records whose change was (or may have been) made.
  int ChangeCount() const;
};

std::string EndLine(int found, int changed, int renamed, int failures, bool cancelled);
std::string UndoneByLine(const std::string& undoId, int restored, int left);

// Reads a manifest's text; false when it is no manifest at all (the first line is wrong).
bool ParseManifest(const std::string& text, CManifest& manifest);

}  // namespace qm::journal
