#include "items/file_collector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <random>
#include <set>

#include "foundation/path.h"
#include "items/entry.h"
#include "items/text_index.h"
#include "items/as_nobody.h"
#include "support/frontend_script.h"
#include "support/list_texts.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

using qm::test::MakeDir;
using qm::test::TempDir;
using qm::test::WriteFile;

using qm::test::Texts;

using qm::test::CwdGuard;

// Depth 0 yields the items alone, 1 adds what their directories hold directly, and so on; the
// other settings keep their defaults.
CExpandSettings DownTo(int depth) {
  CExpandSettings s;
  s.expandDepth = depth;
  return s;
}

// Directories are left out of the result but are still walked, so files below them appear.
CExpandSettings FilesOnly() {
  CExpandSettings s;
  s.expandDirs = 0;
  return s;
}

TEST(CollectDropped, SkipsDotNamesMissingAndDuplicatesInDropOrder) {
  TempDir t;
  WriteFile(t / "a.txt", "a");
  WriteFile(t / "A.TXT", "A");
  MakeDir(t / "sub");
  CFileCollector c;
  std::vector<std::string> names = {".",          "..",        t / "a.txt", t / "sub/.", t / "sub/..",
                                    t / "missing", t / "a.txt", t / "A.TXT", t / "sub",  t.path() + "/sub/"};
  EXPECT_EQ(c.CollectDropped(names, true, nullptr), static_cast<int32_t>(names.size()));
  // Names differing in case are two entries on Linux; "sub/" names the entry "sub" names.
  EXPECT_EQ(Texts(c.source), (std::vector<std::string>{t / "a.txt", t / "A.TXT", t / "sub"}));
  for (auto* p = c.source.first; p; p = p->next) EXPECT_TRUE(p->element.caseSensitive);

  EXPECT_EQ(c.CollectDropped({t / "A.TXT"}, false, nullptr), 1);
  EXPECT_EQ(c.source.n, 3);
  EXPECT_EQ(c.CollectDropped({}, true, nullptr), 0);
  EXPECT_EQ(c.source.n, 0);
}

// A long drop is looked at on several threads; it must give what the names one by one give, in
// their order, with the same answer for each (a missing name's error included).
TEST(CollectDropped, ALongDropGivesWhatItsNamesGiveOneByOne) {
  TempDir t;
  MakeDir(t / "sub");
  for (int i = 0; i < 400; ++i) WriteFile(t / ("f" + std::to_string(i)), "x");
  std::vector<std::string> names;
  std::mt19937 random(7);
  // Two of the five cases are failures of different kinds, and with only 400 files the 4,000 names
  // repeat often, so the merge of the threads' results must drop duplicates while keeping the
  // first occurrence in place.
  for (int i = 0; i < 4000; ++i) {
    switch (random() % 5) {
      case 0: names.push_back(t / ("missing" + std::to_string(i))); break;
      case 1: names.push_back(t / "sub"); break;
      case 2: names.push_back(t / "f1/under-a-file"); break;
      default: names.push_back(t / ("f" + std::to_string(random() % 400))); break;
    }
  }
  CFileCollector all, one;
  all.keepLookedUp = one.keepLookedUp = true;
  all.CollectDropped(names, true, nullptr);
  // Passing false lets the single drops add up, which makes this collector the reference for the
  // long drop.
  for (const std::string& name : names) one.CollectDropped({name}, false, nullptr);
  EXPECT_EQ(Texts(all.source), Texts(one.source));
  ASSERT_EQ(all.lookedUp.size(), one.lookedUp.size());
  for (const auto& [name, looked] : one.lookedUp) {
    ASSERT_TRUE(all.lookedUp.count(name)) << name;
    EXPECT_EQ(all.lookedUp[name].info.kind, looked.info.kind) << name;
    EXPECT_EQ(all.lookedUp[name].error, looked.error) << name;
  }
  // f1 is a regular file, so looking below it fails with ENOTDIR rather than the ENOENT of a name
  // that is simply absent.
  EXPECT_EQ(one.lookedUp[t / "f1/under-a-file"].error, ENOTDIR);
}

// One entry is one item, however its path is written: repeated and trailing slashes, "."
// components, "x/.." where x is no link, and texts that differ only through a link (dropped at
// once or one after the other, as the desktop's drops come).
TEST(CollectDropped, OneItemPerEntryWhateverItsSpelling) {
  TempDir t;
  MakeDir(t / "D/sub");
  WriteFile(t / "D/a.txt", "a");
  WriteFile(t / "outside.txt", "o");
  std::filesystem::create_directory_symlink(t / "D", t / "L");
  std::filesystem::create_hard_link(t / "D/a.txt", t / "D/sub/a.txt");
  MakeDir(t / "far/deep");
  WriteFile(t / "far/x.txt", "x");
  std::filesystem::create_directory_symlink(t / "far/deep", t / "D/up");
  const std::string a = t / "D/a.txt";
  struct {
    std::vector<std::string> names;
    std::vector<std::string> items;
  } cases[] = {
      {{a, t.path() + "//D/./a.txt", t / "D/../D/a.txt", t / "D/sub/../a.txt"}, {a}},
      {{a, t / "L/a.txt"}, {a}},
      {{t / "L/a.txt", a}, {t / "L/a.txt"}},
      {{"/", "//", "/./"}, {"/"}},
      {{t / "D/", t / "D//", t / "D/."}, {t / "D"}},
      // ".." after a link is the link's target's parent, as the system resolves it.
      {{t / "D/up/../x.txt", t / "far/x.txt", t / "D/x.txt"}, {t / "far/x.txt"}},
      // Below a name that is missing or no folder, ".." leads nowhere: nothing is taken.
      {{t / "D/gone/../a.txt", t / "D/a.txt/../a.txt"}, {}},
      // A link and the folder it names are two entries; so are a file's hard-linked names of
      // one name in two folders.
      {{t / "L", t / "D"}, {t / "L", t / "D"}},
      {{a, t / "D/sub/a.txt", t / "L/sub/a.txt"}, {a, t / "D/sub/a.txt"}},
  };
  for (const auto& c : cases) {
    CFileCollector together, oneByOne;
    together.CollectDropped(c.names, true, nullptr);
    for (const std::string& name : c.names) oneByOne.CollectDropped({name}, false, nullptr);
    EXPECT_EQ(Texts(together.source), c.items) << ::testing::PrintToString(c.names);
    EXPECT_EQ(Texts(oneByOne.source), c.items) << ::testing::PrintToString(c.names);
  }
}

// On random spellings over a tree with links: the written-once path names the entry that the
// path as given names (trailing slashes aside), or nothing where it names nothing; it holds no
// "//", no "." component and no trailing "/"; and writing it once more changes nothing.
TEST(NormalisedPath, NamesTheEntryThePathNamesOnRandomSpellings) {
  TempDir t;
  MakeDir(t / "a/c");
  MakeDir(t / "b");
  WriteFile(t / "f", "f");
  WriteFile(t / "a/f", "f");
  WriteFile(t / "a/c/f", "f");
  std::filesystem::create_directory_symlink(t / "a/c", t / "l");
  std::filesystem::create_directory_symlink("../b", t / "a/up");
  std::filesystem::create_symlink("gone", t / "a/dangling");
  const std::vector<std::string> parts = {"a", "b", "c", "f", "l", "up", "dangling", "missing", ".", "..", ""};
  std::mt19937 random(28);
  auto entry = [](const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; };
  for (int round = 0; round < 3000; ++round) {
    std::string path = t.path();
    const int n = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < n; ++i) path += "/" + parts[random() % parts.size()];
    if (random() % 4 == 0) path += "/";
    if (IsDotName(path.c_str())) continue;  // a drop takes no such name
    const std::string written = qm::NormalisedPath(path);
    SCOPED_TRACE(path + " -> " + written);
    EXPECT_EQ(written.find("//"), std::string::npos);
    EXPECT_EQ((written + "/").find("/./"), std::string::npos);
    EXPECT_TRUE(written == "/" || written.back() != '/');
    EXPECT_EQ(qm::NormalisedPath(written), written);
    struct stat given, got;
    const bool there = entry(WithoutTrailingSlashes(path), given);
    ASSERT_EQ(entry(written, got), there);
    if (there) {
      EXPECT_EQ(got.st_dev, given.st_dev);
      EXPECT_EQ(got.st_ino, given.st_ino);
    }
  }
}

TEST(CollectDropped, MakesNamesAbsoluteAndRefusesOverlongOnes) {
  TempDir t;
  WriteFile(t / "rel.txt", "x");
  CwdGuard guard;
  std::filesystem::current_path(t.path());
  CFileCollector c;
  // As a relative name this is exactly as long as the limit; the directory put in front of it
  // takes it over, so it is dropped.
  std::string longName = std::string(kMaxPathLength, 'x');
  c.CollectDropped({"rel.txt", longName, "/"}, true, nullptr);
  EXPECT_EQ(Texts(c.source), (std::vector<std::string>{t / "rel.txt", "/"}));
}

TEST(RemoveText, RemovesEveryEqualElementByItsOwnCaseRule) {
  CVekList<CTextBuffer> list;
  list.unique = false;
  auto* exact = list.t_InsertAfter(list.last, CTextBuffer("/d/A"));
  exact->element.caseSensitive = true;
  list.t_InsertAfter(list.last, CTextBuffer("/d/b"));  // stored without the flag
  list.t_InsertAfter(list.last, CTextBuffer("/d/B"));
  // The only element that could match ignoring case carries the flag, so nothing is removed.
  EXPECT_EQ(RemoveText(list, "/d/a"), 0);
  // Neither "/d/b" nor "/d/B" is case-sensitive, so one call removes both.
  EXPECT_EQ(RemoveText(list, "/d/B"), 2);
  EXPECT_EQ(Texts(list), std::vector<std::string>{"/d/A"});
  EXPECT_EQ(RemoveText(list, "/d/A"), 1);
  EXPECT_EQ(list.n, 0);
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
}

// The index must answer exactly as the list's own linear search does, whatever the mix of
// case-sensitive and case-blind elements.
TEST(TextIndex, AgreesWithFindOnRandomLists) {
  std::mt19937 rng(7);
  // Few letters in both cases and texts of at most four characters make matches, and near matches
  // differing only in case, frequent.
  const char* alphabet = "aAbB/";
  auto randomText = [&] {
    std::string s;
    for (int k = 0, len = 1 + static_cast<int>(rng() % 4); k < len; ++k) s += alphabet[rng() % 5];
    return s;
  };
  for (int round = 0; round < 200; ++round) {
    CVekList<CTextBuffer> list;
    list.unique = false;
    for (int k = 0, count = static_cast<int>(rng() % 12); k < count; ++k) {
      auto* node = list.t_InsertAfter(list.last, CTextBuffer(randomText().c_str()));
      // The flag is set after insertion because the list stores its elements with it clear.
      node->element.caseSensitive = rng() % 2;
    }
    qm::CTextIndex index(list);
    for (int q = 0; q < 20; ++q) {
      std::string text = randomText();
      // Only presence is compared: t_Find gives a position, or -1 for none, while the index
      // answers yes or no.
      ASSERT_EQ(index.Contains(text), list.t_Find(text.c_str()) >= 0) << text;
    }
  }
}

class ExpandTest : public ::testing::Test {
 protected:
  TempDir t;
  std::string D;
  qm::test::ScriptedFrontEnd fe;

  // D/a.txt, D/S/b.txt, D/S/T/c.h, D/S/T/main.cpp, D/my.dir/, D/Makefile, D/.profile, D/MAIN.cpp, D/domain.h
  void SetUp() override {
    D = t / "D";
    MakeDir(D + "/S/T");
    MakeDir(D + "/my.dir");
    for (const char* f : {"a.txt", "S/b.txt", "S/T/c.h", "S/T/main.cpp", "Makefile", ".profile", "MAIN.cpp",
                          "domain.h", "a.cppx", "a.hpp"}) {
      WriteFile(D + "/" + f, "x");
    }
  }

  // Expands D with the given settings and cuts D's own path off each result, so "/S/T" stands for
  // D/S/T and the empty text for D itself.
  std::vector<std::string> ExpandD(int depth, bool dirs, bool files, const std::string& name = "",
                                   const std::string& ext = "", bool nameIc = true, bool extIc = true) {
    CFileCollector c;
    CTextIndex_Fill(c.source, {D});
    CExpandSettings settings;
    settings.expandDepth = depth;
    settings.expandDirs = dirs;
    settings.expandFiles = files;
    settings.nameFilter = name;
    settings.nameFilterIgnoreCase = nameIc;
    settings.extFilter = ext;
    settings.extFilterIgnoreCase = extIc;
    c.Expand(settings);
    std::vector<std::string> out;
    for (auto& s : Texts(c.result)) out.push_back(s.substr(D.size()));
    return out;
  }
  // The index starts empty and lives for one call, so AppendItem can recognise duplicates only
  // among the items passed here.
  static void CTextIndex_Fill(CVekList<CTextBuffer>& list, const std::vector<std::string>& items) {
    qm::CTextIndex index;
    for (auto& i : items) qm::AppendItem(list, index, i);
  }
};

TEST_F(ExpandTest, PostOrderInByteOrderOfNames) {
  TempDir u;
  MakeDir(u / "D/S");
  WriteFile(u / "D/a.txt", "a");
  WriteFile(u / "D/S/b.txt", "b");
  CFileCollector c;
  qm::CTextIndex index;
  qm::AppendItem(c.source, index, u / "D");
  // The count returned is that of the entries in the result: two files and two directories.
  EXPECT_EQ(c.Expand(CExpandSettings{}), 4);
  EXPECT_EQ(Texts(c.result), (std::vector<std::string>{u / "D/S/b.txt", u / "D/S", u / "D/a.txt", u / "D"}));
  // Byte order puts "S" before "a"; with a lower-case s the directory's content follows a.txt.
  TempDir v;
  MakeDir(v / "D/s");
  WriteFile(v / "D/a.txt", "a");
  WriteFile(v / "D/s/b.txt", "b");
  CFileCollector d;
  qm::CTextIndex index2;
  qm::AppendItem(d.source, index2, v / "D");
  d.Expand(CExpandSettings{});
  EXPECT_EQ(Texts(d.result), (std::vector<std::string>{v / "D/a.txt", v / "D/s/b.txt", v / "D/s", v / "D"}));
  // The walk has to pump messages through the front end as it goes.
  EXPECT_GT(fe.pumps, 0);
}

// D is at depth 0, S at 1, S/b.txt and S/T at 2. Depth 2 therefore lists S/b.txt but does not
// enter T, and c.h is missing from that row. A directory removed by the name pattern is still
// walked, which is how "main" finds S/T/main.cpp although S and T are not listed. The pattern sees
// the base name alone: "^main$" matches main.cpp, and "^my$" matches the directory my.dir.
TEST_F(ExpandTest, FiltersAndDepthsTable) {
  using V = std::vector<std::string>;
  struct Case {
    int depth;
    bool dirs, files;
    std::string name, ext;
    bool nameIc, extIc;
    V expected;
  };
  const std::vector<Case> cases = {
      {0, true, true, "", "", true, true, V{""}},
      {0, false, true, "", "", true, true, V{}},
      {1, true, true, "", "", true, true,
       V{"/.profile", "/MAIN.cpp", "/Makefile", "/S", "/a.cppx", "/a.hpp", "/a.txt", "/domain.h", "/my.dir", ""}},
      {2, false, true, "", "", true, true,
       V{"/.profile", "/MAIN.cpp", "/Makefile", "/S/b.txt", "/a.cppx", "/a.hpp", "/a.txt", "/domain.h"}},
      {-1, true, false, "", "", true, true, V{"/S/T", "/S", "/my.dir", ""}},
      // Searched anywhere in the base name, ignoring case; directories drop out of the list.
      {-1, true, true, "main", "", true, true, V{"/MAIN.cpp", "/S/T/main.cpp", "/domain.h"}},
      {-1, true, true, "main", "", false, true, V{"/S/T/main.cpp", "/domain.h"}},
      {-1, true, true, "^main$", "", true, true, V{"/MAIN.cpp", "/S/T/main.cpp"}},
      {-1, true, true, "^my$", "", true, true, V{"/my.dir"}},
      // The extension pattern never removes a directory and removes files without extension.
      {1, true, true, "", "cpp", true, true, V{"/MAIN.cpp", "/S", "/a.cppx", "/my.dir", ""}},
      {1, false, true, "", "^h$", true, true, V{"/domain.h"}},
      {1, false, true, "", "^$", true, true, V{"/Makefile"}},
      {1, false, true, "^$", "", true, true, V{"/.profile"}},
      {1, false, true, "", "CPP", true, false, V{}},
      // A pattern that does not compile filters nothing.
      {1, false, true, "(", "(", true, true,
       V{"/.profile", "/MAIN.cpp", "/Makefile", "/a.cppx", "/a.hpp", "/a.txt", "/domain.h"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandD(c.depth, c.dirs, c.files, c.name, c.ext, c.nameIc, c.extIc), c.expected)
        << "depth " << c.depth << " dirs " << c.dirs << " files " << c.files << " name '" << c.name << "' ext '"
        << c.ext << "'";
  }
}

TEST_F(ExpandTest, DepthCountsFromTheItemsAsTheyStandAndNothingIsAddedTwice) {
  CFileCollector c;
  qm::CTextIndex index;
  qm::AppendItem(c.source, index, D + "/S");
  // S is the item and so at depth 0; T, at depth 1, is listed but not entered.
  c.Expand(DownTo(1));
  EXPECT_EQ(Texts(c.result), (std::vector<std::string>{D + "/S/T", D + "/S/b.txt", D + "/S"}));
  // Second pass from the result: T is entered now; S/b.txt and S come once.
  CVekList<CTextBuffer> again;
  qm::CTextIndex index2;
  for (auto& s : Texts(c.result)) qm::AppendItem(again, index2, s);
  // The list passed in takes the place of the collector's own source. T is now an item at depth 0,
  // so its files appear, and meeting T and b.txt again below S adds nothing.
  c.Expand(DownTo(1), &again, nullptr);
  EXPECT_EQ(Texts(c.result),
            (std::vector<std::string>{D + "/S/T/c.h", D + "/S/T/main.cpp", D + "/S/T", D + "/S/b.txt", D + "/S"}));
  // Without clearFirst, entries already in the target are not added again.
  c.Expand(DownTo(1), &again, nullptr, false);
  EXPECT_EQ(c.result.n, 5);
}

TEST_F(ExpandTest, OverlappingItemsYieldEachEntryOnce) {
  std::vector<std::vector<std::string>> sets = {
      {D + "/S", D + "/S/T"},      {D + "/S/T", D + "/S"}, {D + "/S", D + "/S/"}, {D + "/S/T/c.h", D + "/S"},
      // A name that sorts between a folder and what it holds ('-' comes before '/').
      {D + "/S", D + "/S-x", D + "/S/T"}};
  for (const auto& items : sets) {
    CFileCollector c;
    CTextIndex_Fill(c.source, items);
    c.Expand(CExpandSettings{});
    std::vector<std::string> got = Texts(c.result);
    // A set drops repeats, so equal sizes mean that no entry came twice.
    std::set<std::string> once(got.begin(), got.end());
    EXPECT_EQ(once.size(), got.size()) << items[0] << " " << items[1];
    // Avoiding duplicates must not go so far as to lose the content of the inner folder.
    EXPECT_TRUE(once.count(D + "/S/T/main.cpp"));
  }
  // Disjoint trees side by side: everything of both, in item order.
  CFileCollector c;
  CTextIndex_Fill(c.source, {D + "/S/T", D + "/my.dir", D + "/S/b.txt"});
  c.Expand(CExpandSettings{});
  EXPECT_EQ(Texts(c.result), (std::vector<std::string>{D + "/S/T/c.h", D + "/S/T/main.cpp", D + "/S/T", D + "/my.dir",
                                                       D + "/S/b.txt"}));
}

TEST_F(ExpandTest, NinetyNineLevelsForMinusOne) {
  TempDir u;
  std::string path = u / "L";
  // Makes 101 nested directories, two more than the walk lists, so that the limit and not the tree
  // ends it.
  for (int i = 0; i < 101; ++i) path += "/d";
  MakeDir(path);
  CFileCollector c;
  qm::CTextIndex index;
  qm::AppendItem(c.source, index, u / "L");
  c.Expand(CExpandSettings{});
  // L itself plus the directories at depths 1 to 99; the one at depth 99 is not entered.
  EXPECT_EQ(c.result.n, 100);
  // Children come before their parent, so the first entry is the deepest one reached, with 99
  // components below L.
  EXPECT_EQ(c.result.first->element.str(), u / "L" + [] {
    std::string s;
    for (int i = 0; i < 99; ++i) s += "/d";
    return s;
  }());
}

TEST_F(ExpandTest, LinksAreEntriesNeverEntered) {
  TempDir outside;
  WriteFile(outside / "secret.txt", "s");
  std::filesystem::create_directory_symlink(outside.path(), D + "/S/out");
  std::filesystem::create_directory_symlink(D, D + "/S/loop");
  std::filesystem::create_symlink(D + "/nowhere", D + "/S/dangling");
  CFileCollector c;
  qm::CTextIndex index;
  qm::AppendItem(c.source, index, D + "/S");
  c.Expand(CExpandSettings{});
  EXPECT_EQ(Texts(c.result), (std::vector<std::string>{D + "/S/T/c.h", D + "/S/T/main.cpp", D + "/S/T", D + "/S/b.txt",
                                                       D + "/S/dangling", D + "/S/loop", D + "/S/out", D + "/S"}));
  // As an entry a link to a directory passes the filters as a directory.
  c.Expand(FilesOnly());
  auto files = Texts(c.result);
  EXPECT_EQ(std::count(files.begin(), files.end(), D + "/S/out"), 0);
  EXPECT_EQ(std::count(files.begin(), files.end(), D + "/S/dangling"), 1);
  // An item that is itself a link to a directory is walked like its target, as grep -r and rg
  // walk a named link; the links found inside stay entries. Told not to (a wipe's walk), the
  // collector keeps it as an entry and does not enter it.
  for (bool enters : {true, false}) {
    CFileCollector l;
    l.enterNamedLinks = enters;
    qm::CTextIndex index2;
    qm::AppendItem(l.source, index2, D + "/S/loop");
    l.Expand(CExpandSettings{});
    const std::vector<std::string> walked = {D + "/S/loop/S/T/c.h", D + "/S/loop/S/T/main.cpp", D + "/S/loop/S/T",
                                             D + "/S/loop/S/b.txt", D + "/S/loop/S/dangling", D + "/S/loop/S/loop",
                                             D + "/S/loop/S/out", D + "/S/loop/S", D + "/S/loop/a.txt"};
    std::vector<std::string> got = Texts(l.result);
    if (enters) {
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got.back(), D + "/S/loop");
      for (const std::string& entry : walked) EXPECT_EQ(std::count(got.begin(), got.end(), entry), 1) << entry;
      // Its entries are reached through the link; a wipe never goes through it.
      const qm::CItemOrigin origin = l.origins.Find(D + "/S/loop/a.txt");
      EXPECT_TRUE(origin.found);
      EXPECT_EQ(origin.trusted, (D + "/S/loop/").size());
      EXPECT_EQ(origin.wipeTrusted, (D + "/S/").size());
    } else {
      EXPECT_EQ(got, (std::vector<std::string>{D + "/S/loop"}));
    }
  }
}

// Entries deeper than the system's path limit stay in the list when it is expanded again, as
// the desktop's "Expand!" does on its own list: they are looked at through their folders.
TEST(ExpandDeep, EntriesPastThePathLimitStayThroughAnotherExpansion) {
  TempDir t;
  const std::string name(200, 'd');
  std::vector<int> levels = {::open(t.path().c_str(), O_RDONLY | O_DIRECTORY)};
  for (int i = 0; i < 24; ++i) {
    ASSERT_EQ(::mkdirat(levels.back(), name.c_str(), 0755), 0);
    levels.push_back(::openat(levels.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
  }
  ::close(::openat(levels.back(), "t.txt", O_WRONLY | O_CREAT, 0644));
  CFileCollector c;
  c.CollectDropped({t.path()}, true, nullptr);
  c.Expand(CExpandSettings{});
  const std::vector<std::string> first = Texts(c.result);
  ASSERT_EQ(first.size(), 26u);
  EXPECT_GT(first.front().size(), static_cast<size_t>(PATH_MAX));
  EXPECT_TRUE(c.unlistedDirs.empty());
  qm::CTextIndex index;
  c.source.t_DeleteList();
  for (const std::string& entry : first) qm::AppendItem(c.source, index, entry);
  c.Expand(CExpandSettings{});
  EXPECT_EQ(Texts(c.result), first);
  EXPECT_EQ(GetEntryInfo(first.front()).regular, true);
  ::unlinkat(levels.back(), "t.txt", 0);
  for (size_t i = levels.size() - 1; i > 0; --i) {
    ::close(levels[i]);
    ::unlinkat(levels[i - 1], name.c_str(), AT_REMOVEDIR);
  }
  ::close(levels[0]);
}

TEST_F(ExpandTest, VanishedItemsDropOut) {
  CFileCollector c;
  qm::CTextIndex index;
  // AppendItem takes the name although nothing exists there; it is Expand that looks at the disk
  // and drops it.
  qm::AppendItem(c.source, index, D + "/gone");
  qm::AppendItem(c.source, index, D + "/a.txt");
  c.Expand(DownTo(0));
  EXPECT_EQ(Texts(c.result), std::vector<std::string>{D + "/a.txt"});
}

TEST_F(ExpandTest, UnlistableDirectoryIsLeftOutWithItsContent) {
  if (::geteuid() != 0) {
    std::filesystem::permissions(D + "/S", std::filesystem::perms::none);
    auto got = ExpandD(-1, true, true);
    // The permissions are restored before the checks, so the tree can be removed whatever they
    // find.
    std::filesystem::permissions(D + "/S", std::filesystem::perms::owner_all);
    for (auto& s : got) EXPECT_EQ(s.rfind("/S", 0), std::string::npos) << s;
    return;
  }
  // As root: the walk runs as nobody, for whom S cannot be listed.
  ::chmod(t.path().c_str(), 0755);
  // Only the owner, here root, gets access to S. The line above opens the top directory so that
  // nobody can still reach D and list the rest.
  std::filesystem::permissions(D + "/S", std::filesystem::perms::owner_all);
  // The walk happens in a forked child, whose test failures the parent would not see, so the
  // verdict travels as the exit status: 0 for the expected list, 1 for a wrong one.
  int status = qm::test::AsNobody([&] {
    std::vector<std::string> got = ExpandD(-1, true, true);
    bool sawS = false, sawA = false;
    for (auto& s : got) {
      sawS |= s.rfind("/S", 0) == 0;
      sawA |= s == "/a.txt";
    }
    // D itself must close the list, as the empty text. Testing sawA first also keeps back() from
    // being called on an empty vector.
    return !sawS && sawA && got.back().empty() ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

// The walk against an independent post-order listing of random trees, at several depths.
TEST(ExpandProperty, MatchesReferenceWalkOnRandomTrees) {
  std::mt19937 rng(42);
  for (int round = 0; round < 15; ++round) {
    TempDir t;
    std::vector<std::string> dirs = {t / "R"};
    MakeDir(dirs[0]);
    for (int k = 0; k < 40; ++k) {
      std::string parent = dirs[rng() % dirs.size()];
      // Capitals, an underscore and a dot sort before or between the small letters, so an order
      // that ignores case or uses a locale would show up.
      std::string name = std::string(1, "aAbB_.z"[rng() % 7]) + std::to_string(rng() % 30);
      std::string path = parent + "/" + name;
      // Thirty numbers and seven letters can repeat within a folder; an existing entry is left as
      // it is.
      if (qm::test::Exists(path)) continue;
      if (rng() % 3 == 0) {
        MakeDir(path);
        dirs.push_back(path);
      } else {
        WriteFile(path, "x");
      }
    }
    // The lambda calls itself by name, which needs the std::function type and the capture by
    // reference.
    std::function<void(const std::string&, int, int, std::vector<std::string>&)> reference =
        [&](const std::string& p, int depth, int max, std::vector<std::string>& out) {
          if (std::filesystem::is_directory(p) && depth < max) {
            std::vector<std::string> names;
            for (auto& e : std::filesystem::directory_iterator(p)) names.push_back(e.path().filename().string());
            // Strings compare by unsigned byte value, the same order the walk promises.
            std::sort(names.begin(), names.end());
            for (auto& n : names) reference(p + "/" + n, depth + 1, max, out);
          }
          // Adding the path after the recursion gives post-order; a directory at the maximum depth
          // is added without being entered.
          out.push_back(p);
        };
    for (int depth : {0, 1, 2, -1}) {
      CFileCollector c;
      qm::CTextIndex index;
      qm::AppendItem(c.source, index, t / "R");
      c.Expand(DownTo(depth));
      std::vector<std::string> expected;
      // A negative depth stands for 99 levels, so the reference gets that number.
      reference(t / "R", 0, depth < 0 ? 99 : depth, expected);
      ASSERT_EQ(Texts(c.result), expected) << "round " << round << " depth " << depth;
    }
  }
}

// Stands in for the file dialog: it records what it was offered and returns the prepared answer.
// On a cancel it leaves the caller's string untouched.
class ScriptedChooser : public qm::IFileChooser {
 public:
  std::string answer;
  bool confirm = true;
  std::string seenDir, seenName;
  bool seenOpen = false;
  std::string seenExt, seenFilter;
  bool Choose(bool open, const std::string& defaultExt, const std::string& filter, const std::string& initialDir,
              const std::string& initialName, std::string& chosen) override {
    seenOpen = open;
    seenExt = defaultExt;
    seenFilter = filter;
    seenDir = initialDir;
    seenName = initialName;
    if (!confirm) return false;
    chosen = answer;
    return true;
  }
};

TEST(ChooseFile, RemembersTheChoiceAndMakesItsDirectoryCurrent) {
  TempDir t;
  MakeDir(t / "other");
  CwdGuard guard;
  std::filesystem::current_path(t.path());
  CFileCollector c;
  EXPECT_EQ(c.rememberedDir.str(), std::filesystem::current_path().string());
  EXPECT_EQ(c.rememberedPath.str(), "");
  ScriptedChooser chooser;
  chooser.confirm = false;
  // No initial directory is given, so the dialog is offered the remembered one. Cancelling must
  // change neither the remembered path nor the current directory.
  EXPECT_FALSE(c.ChooseFile(chooser, true, "", "PAR files|*.par||", ""));
  EXPECT_EQ(chooser.seenDir, t.path());
  EXPECT_EQ(c.rememberedPath.str(), "");
  EXPECT_EQ(std::filesystem::current_path(), t.path());

  chooser.confirm = true;
  // Only the directory exists, x.par does not: a name chosen for saving enters the source list
  // without a file behind it.
  chooser.answer = t / "other/x.par";
  EXPECT_TRUE(c.ChooseFile(chooser, false, "par", "PAR files|*.par||", ""));
  EXPECT_EQ(c.rememberedPath.str(), t / "other/x.par");
  EXPECT_EQ(c.rememberedDir.str(), t / "other");
  EXPECT_EQ(Texts(c.source), std::vector<std::string>{t / "other/x.par"});
  EXPECT_EQ(std::filesystem::current_path(), t / "other");
  // The next dialog starts there and offers the last name; a later collector starts in the new
  // current directory.
  c.ChooseFile(chooser, true, "", "PAR files|*.par||", "");
  EXPECT_EQ(chooser.seenDir, t / "other");
  EXPECT_EQ(chooser.seenName, t / "other/x.par");
  // A collector takes the current directory as its remembered one when it is constructed, so the
  // earlier choice reaches this one through the process's state.
  CFileCollector later;
  EXPECT_EQ(later.rememberedDir.str(), t / "other");
  // An initial directory given wins over the remembered one.
  c.ChooseFile(chooser, true, "", "", t.path());
  EXPECT_EQ(chooser.seenDir, t.path());
}

TEST(ChooseFile, DirectoryOfPathKeepsTheRoot) {
  EXPECT_EQ(DirectoryOfPath("/x.par"), "/");
  EXPECT_EQ(DirectoryOfPath("/a/b/x.par"), "/a/b");
  // The whole run of slashes before the name is cut, yet in the first case the root's single slash
  // stays.
  EXPECT_EQ(DirectoryOfPath("/a//x.par"), "/a");
}

}  // namespace
