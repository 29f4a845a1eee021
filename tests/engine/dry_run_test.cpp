// The engine's dry run against a real run on a copy of the same tree: the dry run changes no
// byte, name or inode, and everything the views are told (report lines, failures, changes, the
// replacement of each occurrence) is what the real run tells them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/run.h"
#include "engine/run_fixture.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

namespace fs = std::filesystem;
using qm::test::ReadFile;
using qm::test::TempDir;
using qm::test::WriteFile;

// Every call that says what a run does or would do, as a line, with paths below root shown
// relative to it so that two copies compare.
class EventViews : public qm::test::RecordingViews {
 public:
  std::string root;
  std::vector<std::string> events;
  std::string Rel(const std::string& p) const { return p.rfind(root, 0) == 0 ? p.substr(root.size()) : p; }
  void AddReportLine(const std::string& line) override { events.push_back("report " + Rel(line)); }
  void ShowFailure(const std::string& path, const std::string& cause) override {
    events.push_back("failure " + Rel(path) + ": " + cause);
  }
  void OccurrenceReplacement(const std::string& text) override { events.push_back("replacement " + text); }
  void OccurrenceDecided(bool replaced) override { events.push_back(replaced ? "replaced" : "kept"); }
  void ContentReplaced(const std::string& path) override { events.push_back("content " + Rel(path)); }
  void ItemRenamed(const std::string& path, const std::string& name) override {
    events.push_back("renamed " + Rel(path) + " " + name);
  }
  void RenameFailed(const std::string& path, const std::string& name, const std::string& cause) override {
    events.push_back("rename failed " + Rel(path) + " " + name + ": " + cause);
  }
};

struct ViewedRun {
  qm::test::VectorItems items;
  EventViews views;
  qm::test::ScriptedFrontEnd frontEnd;
  qm::CRun run{items, views};
};

std::string Listing(const std::string& dir) {
  std::string out;
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string line = e.path().string() + " ino " + std::to_string(st.st_ino) + " mtime " +
                       std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) line += " [" + ReadFile(e.path().string()) + "]";
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(DryRunEngine, TellsTheViewsWhatTheRealRunDoesAndChangesNothing) {
  TempDir base;
  const std::string original = base / "t";
  fs::create_directories(original + "/dirx");
  WriteFile(original + "/dirx/filex", "x x\ny\n");
  WriteFile(original + "/ax", "");
  WriteFile(original + "/axx", "");  // takes the name ax that the rename of ax frees
  WriteFile(original + "/cx", "");
  WriteFile(original + "/c", "");    // taken: cx cannot become c
  WriteFile(original + "/dx", "");
  WriteFile(original + "/dy", "");   // becomes d, the name dx's rename took
  WriteFile(original + "/plainx", "nothing\n");
  fs::copy(original, base / "real", fs::copy_options::recursive);

  auto runOn = [&](const std::string& root, bool dry) {
    auto r = std::make_unique<ViewedRun>();
    r->views.root = root;
    for (const char* item : {"/dirx/filex", "/dirx", "/ax", "/axx", "/cx", "/dx", "/dy", "/plainx"})
      r->items.paths.push_back(root + item);
    CSearchOptions o;
    o.searchOnly = 0;
    o.ignoreCase = 0;
    o.inContent = o.inFileNames = o.inDirNames = 1;
    o.pattern = "x$|y$";
    o.replacement = "";
    qm::CRunSettings settings;
    settings.purpose = qm::test::PurposeOf(o, dry);
    settings.search = o;
    settings.jobs = 1;
    settings.acceptAllAtStart = true;
    EXPECT_TRUE(qm::test::StartAnswered(r->run, r->frontEnd, settings));
    return r;
  };
  const std::string before = Listing(original);
  auto dry = runOn(original, true);
  EXPECT_EQ(Listing(original), before);
  auto real = runOn(base / "real", false);
  EXPECT_EQ(dry->views.events, real->views.events);
  EXPECT_EQ(dry->run.FailureCount(), 2);
  EXPECT_EQ(dry->run.TotalFound(), real->run.TotalFound());
  const auto& e = dry->views.events;
  for (const char* line : {"content /dirx/filex", "renamed /dirx/filex file", "renamed /dirx dir", "renamed /ax a",
                           "renamed /axx ax", "rename failed /cx c: the new name c is taken",
                           "renamed /dx d", "rename failed /dy d: the new name d is taken", "renamed /plainx plain"})
    EXPECT_NE(std::find(e.begin(), e.end(), line), e.end()) << line;
  // The replacement of each occurrence comes before its decision.
  const auto first = std::find(e.begin(), e.end(), "replacement ");
  ASSERT_NE(first, e.end());
  EXPECT_EQ(*(first + 1), "replaced");
}

}  // namespace
