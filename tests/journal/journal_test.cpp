// The journal's own pieces: the manifest's fields and lines, the store's run folders and their
// retention, and the commit guard's records around a real atomic replace.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/manifest.h"
#include "journal/store.h"
#include "journal/undo.h"
#include "platform/atomic_file.h"
#include "platform/dir_ops.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qm::journal;
using qm::test::MakeDir;
using qm::test::ReadFile;
using qm::test::TempDir;
using qm::test::WriteFile;

// A file's new content written beside it, ready for a commit under a journal's guard: dir/name
// opened as the original, its state before, and the new bytes in a temporary file.
struct CPendingFile {
  qm::os::CFd folder, original;
  struct stat before {};
  qm::os::CAtomicFile out;
  bool Prepare(const fs::path& dir, const std::string& name, const std::string& newBytes) {
    folder.Reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY));
    original.Reset(::open((dir / name).c_str(), O_RDONLY));
    return folder && original && ::fstat(original.Get(), &before) == 0 && out.Create(folder.Get(), name + ".tmp") &&
           out.Write(newBytes.data(), newBytes.size());
  }
};

// work/f, "old bytes\n", with its new content "new bytes\n" sealed under a journal's guard and
// not yet placed: what a worker leaves for the run's thread.
struct CSealedChange {
  TempDir state, work;
  CJournal journal{state / "quillmend", CRetention()};
  CPendingFile f;
  std::unique_ptr<qm::os::ICommitGuard> guard;
  bool Seal() {
    WriteFile(work / "f", "old bytes\n");
    journal.Start({"old", "new", ""}, false);
    if (!f.Prepare(work.path(), "f", "new bytes\n")) return false;
    guard = journal.ContentGuard();
    qm::os::CCommitNotes notes;
    return f.out.Seal(f.original.Get(), 0, qm::os::SealFlush::Skip, notes, guard.get());
  }
};

std::set<std::string> EntriesOf(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(JournalManifest, AnyBytesAreOneFieldAndComeBackAsTheyWere) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"", "-"},
      {"-", "%2D"},
      {"--", "--"},
      {"a b", "a%20b"},
      {"100%", "100%25"},
      {"back\\slash", "back%5Cslash"},
      {"new\nline", "new%0Aline"},
      {std::string("nul\0byte", 8), "nul%00byte"},
      {"\xff\xfe", "%FF%FE"},
      {"caf\xc3\xa9", "caf%C3%A9"},
  };
  for (const auto& [raw, field] : table) {
    EXPECT_EQ(EscapeField(raw), field);
    std::string back;
    ASSERT_TRUE(UnescapeField(field, back)) << field;
    EXPECT_EQ(back, raw) << field;
  }
  // Random names: the field never holds a space, a line end or a byte outside printable ASCII.
  std::mt19937 random(4711);
  for (int i = 0; i < 2000; ++i) {
    std::string raw(random() % 40, '\0');
    for (char& c : raw) c = static_cast<char>(random() % 256);
    const std::string field = EscapeField(raw);
    for (unsigned char c : field) ASSERT_TRUE(c > 0x20 && c < 0x7F) << field;
    std::string back;
    ASSERT_TRUE(UnescapeField(field, back));
    ASSERT_EQ(back, raw);
  }
  for (const char* bad : {"", "%", "%4", "%G0", "a b", "tab\t"}) {
    std::string ignored;
    EXPECT_FALSE(UnescapeField(bad, ignored)) << bad;
  }
}

TEST(JournalManifest, ReadsWhatItWritesAndDropsWhatACrashCutOff) {
  CManifest m;
  m.id = "20261222-101010-00";
  m.time = 1797900000;
  m.pattern = "a b\n";
  m.replacement = "";
  CRecord content;
  content.seq = 1;
  content.folder = "/t/with space";
  content.folderDev = 64;
  content.folderIno = 7;
  content.name = "f\nname";
  content.old = {64, 8, 100, -5, 999999999};
  content.method = "link";
  content.kept = "k1";
  content.now = {64, 9, 120, 1797900001, 5};
  content.hash = std::string(64, 'a');
  CRecord rename;
  rename.kind = RecordKind::Rename;
  rename.seq = 2;
  rename.folder = "/";
  rename.folderDev = 64;
  rename.folderIno = 2;
  rename.name = "-";
  rename.newName = "%x";
  rename.old.dev = 64;
  rename.old.ino = 9;
  const std::string text = m.Header() + content.Line() + "done 1\n" + rename.Line() + EndLine(3, 1, 0, 0, true) +
                           "content 3 broken\n" + "rename 4 /t 1 2 a b 1";  // cut off: no line end
  CManifest read;
  ASSERT_TRUE(ParseManifest(text, read));
  EXPECT_EQ(read.id, m.id);
  EXPECT_EQ(read.pattern, "a b\n");
  EXPECT_EQ(read.replacement, "");
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0].state, RecordState::Done);
  EXPECT_EQ(read.records[0].name, "f\nname");
  EXPECT_EQ(read.records[0].old.mtimeSec, -5);
  EXPECT_EQ(read.records[0].old.mtimeNsec, 999999999);
  EXPECT_EQ(read.records[0].now.Text(), content.now.Text());
  EXPECT_EQ(read.records[1].state, RecordState::Open);  // killed before its end
  EXPECT_EQ(read.records[1].name, "-");
  EXPECT_EQ(read.records[1].newName, "%x");
  EXPECT_TRUE(read.ended);
  EXPECT_TRUE(read.cancelled);
  EXPECT_EQ(read.damagedLines, 2);
  EXPECT_EQ(read.KeptBytes(), 100u);
  EXPECT_FALSE(ParseManifest("something else\n", read));
}

// A journal on a real atomic replace: the record and the kept old inode are there before the
// rename, a refused rename leaves a "failed" record and no kept file.
TEST(JournalRecords, KeepTheOldInodeAndRecordTheNewFile) {
  TempDir state, work;
  WriteFile(work / "f", "old bytes\n");
  CJournal journal(state / "quillmend", CRetention());
  journal.Start({"old", "new", ""}, false);
  qm::os::CFd folder(::open(work.path().c_str(), O_RDONLY | O_DIRECTORY));
  qm::os::CFd original(::open((work / "f").c_str(), O_RDONLY));
  struct stat before;
  ASSERT_EQ(::fstat(original.Get(), &before), 0);
  qm::os::CAtomicFile out;
  ASSERT_TRUE(out.Create(folder.Get(), "quillmendtmp.vek"));
  ASSERT_TRUE(out.Write("new bytes\n", 10));
  auto guard = journal.ContentGuard();
  qm::os::CCommitNotes notes;
  ASSERT_TRUE(out.Commit("f", original.Get(), 0, false, true, &before, notes, guard.get()));
  EXPECT_EQ(ReadFile(work / "f"), "new bytes\n");
  ASSERT_TRUE(journal.Begun());
  const std::string run = state / ("quillmend/" + journal.Id());

  // The target changed between the read and the commit: the commit is refused before any
  // record, so the journal holds nothing for it.
  qm::os::CFd again(::open((work / "f").c_str(), O_RDONLY));
  struct stat stale;
  ASSERT_EQ(::fstat(again.Get(), &stale), 0);
  WriteFile(work / "f", "the user's edit, longer\n");
  qm::os::CAtomicFile second;
  ASSERT_TRUE(second.Create(folder.Get(), "quillmendtmp.vek"));
  ASSERT_TRUE(second.Write("x", 1));
  auto guard2 = journal.ContentGuard();
  EXPECT_FALSE(second.Commit("f", again.Get(), 0, false, true, &stale, notes, guard2.get()));
  EXPECT_EQ(ReadFile(work / "f"), "the user's edit, longer\n");
  guard2.reset();  // the commit's end: what its guard kept ahead goes with it
  journal.Finish(1, 0, false);

  CManifest m;
  std::string error;
  CStore store(state / "quillmend");
  ASSERT_TRUE(store.Open(false, error)) << error;
  ASSERT_TRUE(store.ReadManifest(journal.Id(), m, error)) << error;
  ASSERT_EQ(m.records.size(), 1u);
  EXPECT_EQ(m.records[0].state, RecordState::Done);
  EXPECT_EQ(m.records[0].method, "link");
  struct stat kept;
  ASSERT_EQ(::stat((run + "/" + m.records[0].kept).c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(run + "/" + m.records[0].kept), "old bytes\n");
  // The refused commit kept nothing: the run folder holds the manifest and the one old content.
  EXPECT_EQ(EntriesOf(run), (std::set<std::string>{kManifestName, m.records[0].kept}));
  EXPECT_EQ(m.records[0].folder, fs::canonical(work.path()).string());
  EXPECT_EQ(m.records[0].now.size, 10u);
  // SHA-256 of "new bytes\n", as sha256sum gives it.
  EXPECT_EQ(m.records[0].hash, "ffcf40a68124bfea1519190ae5b19c9d4a8be3c319dfd88e4e8e4ad21260d9f8");
  EXPECT_TRUE(m.ended);
}

// The old content is linked when the new one is sealed, ahead of its record. A file that gains
// another name before it is placed is copied at its record instead, as any file with two names
// is, and the early link goes.
TEST(JournalRecords, AFileThatGainsANameAfterItsSealIsCopied) {
  CSealedChange c;
  ASSERT_TRUE(c.Seal());
  struct stat sealed;
  ASSERT_EQ(::fstat(c.f.original.Get(), &sealed), 0);
  EXPECT_EQ(sealed.st_nlink, 2u);  // its own name and the journal's
  ASSERT_EQ(::link((c.work / "f").c_str(), (c.work / "g").c_str()), 0);
  ASSERT_TRUE(c.f.out.Place("f", c.f.original.Get(), true, &c.f.before, c.guard.get()));
  c.guard.reset();
  c.journal.Finish(1, 0, false);
  EXPECT_EQ(ReadFile(c.work / "f"), "new bytes\n");
  EXPECT_EQ(ReadFile(c.work / "g"), "old bytes\n");
  CManifest m;
  std::string error;
  CStore store(c.state / "quillmend");
  ASSERT_TRUE(store.Open(false, error) && store.ReadManifest(c.journal.Id(), m, error)) << error;
  ASSERT_EQ(m.records.size(), 1u);
  EXPECT_EQ(m.records[0].method, "copy");
  const std::string run = c.state / ("quillmend/" + c.journal.Id());
  EXPECT_EQ(ReadFile(run + "/" + m.records[0].kept), "old bytes\n");
  struct stat kept;
  ASSERT_EQ(::stat((run + "/" + m.records[0].kept).c_str(), &kept), 0);
  EXPECT_NE(kept.st_ino, c.f.before.st_ino);  // a copy: writes through g do not change it
  EXPECT_EQ(EntriesOf(run), (std::set<std::string>{kManifestName, m.records[0].kept}));
}

// A run whose every change was dropped after its seal (here: its guard gone without a place)
// recorded nothing and leaves no run in the store, though its seal had begun one.
TEST(JournalRecords, ARunWhoseSealedChangesWereAllDroppedLeavesNoRun) {
  CSealedChange c;
  ASSERT_TRUE(c.Seal());
  ASSERT_TRUE(c.journal.Begun());
  c.guard.reset();
  c.f.out.Discard();
  EXPECT_TRUE(c.journal.Finish(0, 0, true));
  EXPECT_FALSE(c.journal.Begun());
  EXPECT_EQ(ReadFile(c.work / "f"), "old bytes\n");
  for (const std::string& name : EntriesOf(c.state / "quillmend"))
    EXPECT_EQ(name.find('-'), std::string::npos) << "a run is left: " << name;
}

// Files committed from several threads at once (a run's workers) each get their own record,
// kept file and "done", whatever the interleaving.
TEST(JournalRecords, CommitsFromSeveralThreadsKeepTheirOwnRecords) {
  TempDir state, work;
  constexpr int kThreads = 6, kFiles = 25;
  for (int t = 0; t < kThreads; ++t)
    for (int f = 0; f < kFiles; ++f) WriteFile(work / ("f" + std::to_string(t) + "_" + std::to_string(f)), "old");
  CJournal journal(state / "quillmend", CRetention());
  journal.Start({"old", "new", ""}, false);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      qm::os::CFd folder(::open(work.path().c_str(), O_RDONLY | O_DIRECTORY));
      for (int f = 0; f < kFiles; ++f) {
        const std::string name = "f" + std::to_string(t) + "_" + std::to_string(f);
        qm::os::CFd original(::open((work / name).c_str(), O_RDONLY));
        struct stat before;
        ::fstat(original.Get(), &before);
        qm::os::CAtomicFile out;
        const std::string content = "new " + name;
        if (!out.Create(folder.Get(), name + ".tmp") || !out.Write(content.data(), content.size())) return;
        auto guard = journal.ContentGuard();
        qm::os::CCommitNotes notes;
        out.Commit(name, original.Get(), 0, false, true, &before, notes, guard.get());
      }
    });
  }
  for (auto& t : threads) t.join();
  journal.Finish(kThreads * kFiles, 0, false);
  CStore store(state / "quillmend");
  std::string error;
  CManifest m;
  ASSERT_TRUE(store.Open(false, error) && store.ReadManifest(journal.Id(), m, error)) << error;
  EXPECT_EQ(m.damagedLines, 0);
  ASSERT_EQ(m.records.size(), static_cast<size_t>(kThreads * kFiles));
  std::set<std::string> names, kept;
  for (const CRecord& r : m.records) {
    EXPECT_EQ(r.state, RecordState::Done) << r.name;
    EXPECT_EQ(ReadFile(state / ("quillmend/" + journal.Id() + "/" + r.kept)), "old") << r.name;
    EXPECT_EQ(ReadFile(work / r.name), "new " + r.name);
    names.insert(r.name);
    kept.insert(r.kept);
  }
  EXPECT_EQ(names.size(), m.records.size());
  EXPECT_EQ(kept.size(), m.records.size());
  EXPECT_EQ(m.changed, kThreads * kFiles);
}

// Each record names its file's folder where that folder is when the file is committed: also
// when the folder was moved since the last file of it, and after another folder's file.
TEST(JournalRecords, EachRecordNamesItsFolderWhereItIsAtItsCommit) {
  TempDir state, work;
  fs::create_directories(work / "a");
  fs::create_directories(work / "c");
  for (const char* f : {"a/1", "a/2", "a/3", "c/1"}) WriteFile(work / f, "old");
  CJournal journal(state / "quillmend", CRetention());
  journal.Start({"old", "new", ""}, false);
  auto commit = [&](const fs::path& dir, const std::string& name) {
    CPendingFile f;
    ASSERT_TRUE(f.Prepare(dir, name, "new"));
    auto guard = journal.ContentGuard();
    qm::os::CCommitNotes notes;
    ASSERT_TRUE(f.out.Commit(name, f.original.Get(), 0, false, true, &f.before, notes, guard.get()));
  };
  commit(work / "a", "1");
  fs::rename(work / "a", work / "b");
  commit(work / "b", "2");
  commit(work / "c", "1");
  commit(work / "b", "3");
  journal.Finish(4, 0, false);
  CStore store(state / "quillmend");
  std::string error;
  CManifest m;
  ASSERT_TRUE(store.Open(false, error) && store.ReadManifest(journal.Id(), m, error)) << error;
  ASSERT_EQ(m.records.size(), 4u);
  const std::string root = fs::canonical(work.path()).string();
  EXPECT_EQ(m.records[0].folder, root + "/a");
  EXPECT_EQ(m.records[1].folder, root + "/b");
  EXPECT_EQ(m.records[2].folder, root + "/c");
  EXPECT_EQ(m.records[3].folder, root + "/b");
}

TEST(JournalStore, NewRunsSortAsTheyBeganAndPruningSparesRunsInUse) {
  TempDir state;
  CStore store(state / "deep/er/quillmend");
  std::string error;
  ASSERT_TRUE(store.Open(true, error)) << error;
  struct stat st;
  ASSERT_EQ(::stat((state / "deep").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<std::string> ids;
  std::vector<qm::os::CFd> manifests;
  for (int i = 0; i < 6; ++i) {
    qm::os::CFd run;
    std::string id;
    ASSERT_TRUE(store.NewRun(run, id, error)) << error;
    if (!ids.empty()) {
      EXPECT_GT(id, ids.back());
    }
    ids.push_back(id);
    CManifest m;
    m.id = id;
    CRecord r;
    r.seq = 1;
    r.folder = "/x";
    r.name = "f";
    r.method = "copy";
    r.kept = "k1";
    r.old.size = 1000;
    r.hash = "h";
    const std::string text = m.Header() + r.Line() + "done 1\n";
    int fd = ::openat(run.Get(), kManifestName, O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    manifests.emplace_back(fd);
  }
  EXPECT_EQ(store.RunIds(), ids);
  // The oldest is held by a run going on: it stays, the next oldest go.
  ASSERT_EQ(::flock(manifests[0].Get(), LOCK_EX), 0);
  std::vector<std::string> removed = store.Prune({3, uint64_t(1) << 30}, ids.back());
  EXPECT_EQ(removed, (std::vector<std::string>{ids[1], ids[2], ids[3]}));
  // By size: 1000 bytes a run, 1500 allowed: only the newest is left beside the locked one.
  removed = store.Prune({20, 1500}, ids.back());
  EXPECT_EQ(removed, (std::vector<std::string>{ids[4]}));
  EXPECT_EQ(store.RunIds(), (std::vector<std::string>{ids[0], ids[5]}));
  manifests[0].Reset();
  // The newest run is kept even when it alone is over the limit.
  removed = store.Prune({1, 1}, "");
  EXPECT_EQ(store.RunIds(), (std::vector<std::string>{ids[5]}));
}

TEST(JournalStore, RunsChosenForRemovalStayLockedUntilTheyAreRemovedWhole) {
  TempDir state;
  const std::string root = state / "quillmend";
  CStore store(root);
  std::string error;
  ASSERT_TRUE(store.Open(true, error)) << error;
  std::vector<std::string> ids;
  // Runs of many kept files (more than one remover takes), and one of a single file.
  for (int files : {700, 1, 3}) {
    qm::os::CFd run;
    std::string id;
    ASSERT_TRUE(store.NewRun(run, id, error)) << error;
    ids.push_back(id);
    for (int k = 1; k <= files; ++k) WriteFile(root + "/" + id + "/k" + std::to_string(k), "old");
    CManifest m;
    m.id = id;
    WriteFile(root + "/" + id + "/" + kManifestName, m.Header() + "done 0\n");
  }
  std::vector<CStore::CDoomedRun> doomed = store.Doomed({1, uint64_t(1) << 30}, ids.back());
  ASSERT_EQ(doomed.size(), 2u);
  EXPECT_EQ(doomed[0].id, ids[0]);
  EXPECT_EQ(doomed[1].id, ids[1]);
  // Chosen, not yet removed: still there, and no other run or undo may take them meanwhile.
  EXPECT_EQ(store.RunIds(), ids);
  for (const std::string& id : {ids[0], ids[1]}) {
    qm::os::CFd other(::open((root + "/" + id + "/" + kManifestName).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(other.Valid());
    EXPECT_NE(::flock(other.Get(), LOCK_EX | LOCK_NB), 0) << id;
  }
  std::vector<std::string> removed;
  std::thread remover([&] { removed = store.RemoveRuns(doomed); });
  remover.join();
  EXPECT_EQ(removed, (std::vector<std::string>{ids[0], ids[1]}));
  EXPECT_EQ(store.RunIds(), (std::vector<std::string>{ids[2]}));
  EXPECT_FALSE(fs::exists(root + "/" + ids[0]));
  EXPECT_TRUE(fs::exists(root + "/" + ids[2] + "/k3"));
}

// Run ids never collide, whatever the number of runs begun at once (threads here, processes
// in the end-to-end test), and sort as the runs began; ids of the older form still count.
TEST(JournalStore, RunIdsAreUniqueAtAnyRateAndKeepTheOlderForm) {
  TempDir state;
  CStore store(state / "quillmend");
  std::string error;
  ASSERT_TRUE(store.Open(true, error)) << error;
  ASSERT_EQ(::mkdir((state / "quillmend/20200101-000000-07").c_str(), 0700), 0);
  constexpr int kThreads = 4, kRuns = 100;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < kRuns; ++k) {
        qm::os::CFd run;
        std::string id, why;
        if (store.NewRun(run, id, why)) made[t].push_back(id);
      }
    });
  for (std::thread& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& ids : made) {
    ASSERT_EQ(ids.size(), static_cast<size_t>(kRuns));
    // One thread's runs begin one after another: each sorts after the one before.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kRuns));
  const std::vector<std::string> listed = store.RunIds();
  ASSERT_EQ(listed.size(), all.size() + 1);
  EXPECT_EQ(listed.front(), "20200101-000000-07");
  EXPECT_TRUE(store.OpenRun(listed.front()));
  for (const char* notAnId : {"20200101-000000-7", "20200101-000000-123456-", "20200101-000000-123456-12-",
                              "20200101-000000-12345a-1-0", "manifest"})
    EXPECT_FALSE(store.OpenRun(notAnId)) << notAnId;
}

// The folder a question names: the deepest one holding every entry the run changed.
TEST(JournalHistory, TheRunsFolderIsTheDeepestCommonOne) {
  struct Case {
    std::vector<std::string> folders;
    const char* common;
  };
  const std::vector<Case> cases = {
      {{"/a/b"}, "/a/b"},
      {{"/a/b", "/a/b/c"}, "/a/b"},
      {{"/a/b/c", "/a/b"}, "/a/b"},
      {{"/a/bc", "/a/b"}, "/a"},
      {{"/a/b/x", "/a/b/y", "/a/b/x/z"}, "/a/b"},
      {{"/a", "/b"}, "/"},
      {{"/"}, "/"},
      {{"/", "/a"}, "/"},
  };
  for (const Case& c : cases) {
    CManifest m;
    for (const std::string& f : c.folders) {
      CRecord r;
      r.folder = f;
      r.state = RecordState::Done;
      m.records.push_back(r);
    }
    EXPECT_EQ(RunFolder(m), c.common) << c.folders.front() << " ...";
  }
}

TEST(JournalStore, FollowsXdgStateHomeOnlyWhenAbsolute) {
  std::string saved = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_STATE_HOME", "/s", 1);
  EXPECT_EQ(CStore::DefaultPath(), "/s/quillmend");
  ::setenv("XDG_STATE_HOME", "relative", 1);
  ::setenv("HOME", "/h", 1);
  EXPECT_EQ(CStore::DefaultPath(), "/h/.local/state/quillmend");
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(CStore::DefaultPath(), "/h/.local/state/quillmend");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

}  // namespace
