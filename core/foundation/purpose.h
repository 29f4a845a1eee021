// What a run is for. Every capability that depends on it (which walk rules apply, whether a
// rewrite's report lines are written, whether a journal is kept) is decided from this one value
// in the core, so that a front end only says what the user asked for.
#pragma once

namespace qm {

enum class Purpose {
  Search,   // counts and shows occurrences, changes nothing
  Replace,  // rewrites contents and renames items
  DryRun,   // a replace that changes nothing and shows what it would have done
  List,     // the list the search or replace would walk (qmend --list)
  ListWipe, // the list a wipe destroys (qmend --list --wipe): the wipe's own list
  Wipe,     // destroys everything below and including the listed entries
  Undo,     // takes back a recorded run
};

// Whether the purpose changes or would change the contents or names of the files it reaches.
inline bool Rewrites(Purpose p) { return p == Purpose::Replace || p == Purpose::DryRun; }
// Whether the purpose walks everything below the named folders, whatever the walk's rules say:
// a wipe destroys what is there, not what a search would look at.
inline bool WalksEverything(Purpose p) { return p == Purpose::Wipe || p == Purpose::ListWipe; }

}  // namespace qm
