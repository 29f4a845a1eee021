// Destroying files and directories for good: overwrite in place with random bytes, flush to
// the disk, rename at random to a name of the same shape, remove.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/text_buffer.h"
#include "platform/dir_ops.h"

namespace qm {

// What a wipe did, for those who want to look (tests); every member is optional reading.
struct CWipeTrace {
  std::vector<size_t> writes;        // the size of every block written, in order
  std::vector<std::string> renames;  // every name an entry was renamed to, in order
};

// Each wipe reaches its entry through the folder that holds it, resolving links only within the
// first trusted bytes of the path (an entry the expansion found: the listed folder's parent;
// an item the user named: all of the folder part). An entry whose removal fails gets its own
// name back.
//
// Overwrites a regular file passes times, then renames and removes it. True only when the
// overwrite reached the disk and the file is gone. Never opens through a symbolic link. A file
// with other (hard-linked) names is left alone unless allNamesListed: every name is being wiped,
// so this one is only removed and the last is overwritten.
bool WipeFile(const std::string& path, int passes, CWipeTrace* trace = nullptr, size_t trusted = os::kFollowAll,
              bool allNamesListed = false);
// Renames and removes an empty directory; true when it is gone. A directory that is not empty,
// or cannot be listed, is left as it is.
bool WipeEmptyDir(const std::string& path, int renames, CWipeTrace* trace = nullptr,
                  size_t trusted = os::kFollowAll);
// Renames and removes an entry that holds no content of its own (a symbolic link, a fifo, a
// socket, a device node): it is never opened, so nothing it points to is touched.
bool WipeLinkEntry(const std::string& path, int renames, CWipeTrace* trace = nullptr,
                   size_t trusted = os::kFollowAll);
// The wipe of one entry by its kind; kind 0 (nothing there) gives false.
bool WipeEntry(const std::string& path, CWipeTrace* trace = nullptr, size_t trusted = os::kFollowAll,
               bool allNamesListed = false);

// Pumps front-end events for ms milliseconds (at least once).
void WaitPumping(unsigned ms);

// a + trunc(r * (b - a + 0.99999999999)) with r = rand() / RAND_MAX: a value in [a, b].
int RandomInRange(int a, int b);
// Replaces the characters from index from to index to (both included; negatives count as 0,
// to is cut to the last character) by RandomInRange(a, b). False, nothing changed, for an
// absent or empty text or from past to.
bool RandomizeChars(CTextBuffer& text, int a, int b, int from, int to);
bool RandomizeChars(std::string& text, int a, int b, int from, int to);
// directory + "/" + name, plus "." + the old extension unless dropExtension or it is empty.
std::string SetBaseName(const std::string& path, const std::string& name, bool dropExtension);
// The path with its extension replaced (removed when extension is empty), or added when it
// had none and extension is not empty.
std::string SetExtension(const std::string& path, const std::string& extension);
// The entry's name with every character of its base name and extension replaced by an
// upper-case letter: the same shape, nothing of the old name.
std::string RandomNameFor(const std::string& path);

// Seeds the generator from the time once at start-up and draws five numbers, whose first
// values after seeding follow the clock too closely.
void SeedRandomAtStart();

}  // namespace qm
