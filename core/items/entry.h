// What the item list needs to know about one path, from a single lstat.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

struct CEntryInfo {
  // 0: not an entry (empty, too long, ".", "..", a name part "." or "..", nothing there);
  // 1: a file or any other non-directory entry, a dangling link included;
  // 2: a directory or a link to one.
  int kind = 0;
  bool link = false;     // the entry itself is a symbolic link
  bool regular = false;  // a regular file (not a link): the only kind that holds content to wipe
  // Neither a file nor a folder, nor a link to one: a dangling link, a socket, a FIFO, a device
  // (or a link to one of those). Such an entry has a name but no content a run may open: a FIFO
  // would wait for a writer, a device may act on being opened.
  bool special = false;
  // The entry's own device and inode (not what a link names), where it was looked at on its
  // own (0 for an entry a listing told of).
  uint64_t dev = 0, ino = 0;
};

// A path with trailing slashes names the entry itself: "L/" for a link to a folder is the link.
// A path longer than the system takes is looked at through its folder.
CEntryInfo GetEntryInfo(const std::string& path);
// The same for the entry name of the opened folder dir.
CEntryInfo GetEntryInfoAt(int dir, const std::string& name);
// The same for an entry a directory listing just returned with its type: a plain file or
// directory needs no further look (type as in qm::os::DirEntry). Its path may be longer than
// the system takes (pathLength is not a limit): it is looked at through dir.
CEntryInfo GetListedEntryInfo(int dir, const std::string& name, size_t pathLength, unsigned char type);
inline int GetEntryKind(const std::string& path) { return GetEntryInfo(path).kind; }

// An absolute path written the one way the item list takes it: no repeated "/", no "."
// component, no trailing "/", and "x/.." gone where x is a folder and no link (where it is a
// link, the path up to the ".." is resolved as the system resolves it; where x is missing or no
// folder, "x/.." stays, since the path names nothing). Relative paths come back as they are.
std::string NormalisedPath(const std::string& path);

}  // namespace qm
