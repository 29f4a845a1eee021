// Work relative to opened folders: an entry is reached once, through the folder that holds it,
// so a folder replaced by a link after it was listed is refused rather than followed, and no
// path string is resolved again between a check and the change that relies on it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/posix.h"

namespace qm::os {

inline constexpr size_t kFollowAll = static_cast<size_t>(-1);

// The folder that holds path's last component, opened, and that component in name. The first
// trusted bytes of path (a folder path, up to a '/') resolve as usual, links included; every
// folder below them must be a real folder (never a link). kFollowAll resolves the whole folder
// part as usual. Trailing slashes are not part of the name. Invalid with errno set on failure
// (ELOOP or ENOTDIR when a folder below the trusted part is a link or no folder). A path deeper
// than the system takes in one call (PATH_MAX) is opened a piece at a time, by the same rules.
CFd OpenParent(const std::string& path, size_t trusted, std::string& name);

// Opens the file path names in one call, for a reader that needs no handle on its folder, with
// the rules OpenParent and OpenAt give together: by the path where the trusted bytes cover its
// whole folder part, otherwise only when no part of the path is a link at all. The last
// component is never followed. Invalid with errno set when the one call cannot tell (a link on
// the way, an odd name, an old kernel): the caller then takes the folder's way, which gives the
// exact cause.
// name gets path's last component, as OpenParent gives it.
CFd OpenFileQuickly(const std::string& path, size_t trusted, int flags, std::string& name);

// Opens a folder path, following links only within the first trusted bytes (as OpenParent), and
// the folder itself never through a link unless followLast.
CFd OpenFolder(const std::string& path, size_t trusted, bool followLast);

// fstatat without following a link; false with errno set.
bool StatAt(int dir, const std::string& name, struct stat& st);
// fstatat following a link (what the entry names); false with errno set.
bool StatTargetAt(int dir, const std::string& name, struct stat& st);
// lstat of a path: the entry itself, a link not followed; false with errno set.
bool StatPath(const std::string& path, struct stat& st);
// fstat of an open descriptor; false with errno set.
bool StatOpen(int fd, struct stat& st);
// Opens a path (resolved as usual) with flags and O_CLOEXEC; invalid with errno set.
CFd OpenPath(const std::string& path, int flags);
// Whether the process may access the entry (not following a link) with mode (R_OK, W_OK), by its
// effective ids.
bool MayAccessAt(int dir, const std::string& name, int mode);
// fchmod; false with errno set.
bool ChangeMode(int fd, mode_t mode);
// Flushes an open file's data and metadata to the disk (fsync); false with errno set.
bool SyncFile(int fd);
// Opens an entry of dir without following a link.
CFd OpenAt(int dir, const std::string& name, int flags, mode_t mode = 0);
// Opens an entry of dir, or what it names when it is a link, with flags and O_CLOEXEC.
CFd OpenTargetAt(int dir, const std::string& name, int flags);
// renameat2 with RENAME_NOREPLACE inside one or two folders; where the file system cannot refuse
// atomically, a hard link plus unlink for files and a checked rename for folders.
bool RenameAtNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to);
// Whether the file system of the open folder dir takes an entry called name by its length
// (false, errno ENAMETOOLONG, where a rename or a create there would fail for it).
bool NameFitsAt(int dir, const std::string& name);
// renameat that replaces the target.
bool RenameAtReplace(int fromDir, const std::string& from, int toDir, const std::string& to);
bool UnlinkAt(int dir, const std::string& name, bool folder);
// Whether the process may create, rename and remove entries in the folder (write and search
// permission, by the effective ids, as the file system answers).
bool FolderWritable(int dir);
// Lists an opened folder (the descriptor stays open and usable); false with errno set when the
// listing fails or is cut short by an error. unread: dir was just opened and not read, so the
// listing needs no seek to its beginning.
bool ListFolder(int dir, std::vector<DirEntry>& entries, bool unread = false);
// Flushes a folder's entries (renames, links, removals) to the disk.
bool SyncFolder(int dir);
// Flushes everything written to fd's file system (syncfs); false with errno set: a write there
// failed since fd was opened (perhaps not one of the caller's).
bool SyncFileSystem(int fd);
// Whether one SyncFileSystem makes every file and folder written on fd's file system as durable
// as its own fsync would, and reports every error one of those fsyncs would (each since fd was
// opened): from Linux 5.17, on the local file systems whose syncfs writes back every file and
// then commits their journal (tmpfs has nothing to make durable). Elsewhere (a network or FUSE
// file system, whose fsync goes to a server that syncfs may never ask) each needs its own fsync.
bool SyncfsStandsForFsync(int fd);
// Whether that SyncFileSystem also empties the disk's write cache, so that no fsync of a file
// after it is needed for that: on the ext4 driver (mounted as ext3 or ext4; an ext2 may be served
// by the old ext2 driver, which leaves the cache alone), whose sync_fs waits for the journal's
// commit and sends the cache flush itself when the commit did not, and on tmpfs, which has no
// disk. False where that cannot be told.
bool SyncfsFlushesDiskCache(int fd);

}  // namespace qm::os
