// A run against recording views, a vector of items and a scripted user.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/run.h"
#include "support/frontend_script.h"

namespace qm::test {

class VectorItems : public IItemSource {
 public:
  std::vector<std::string> paths;
  COriginMap origins;  // what an expansion recorded (empty: every item as the user named it)
  int Count() const override { return static_cast<int>(paths.size()); }
  std::string At(int index) const override { return paths.at(static_cast<size_t>(index)); }
  CItemOrigin OriginAt(int index) const override { return OriginOf(&origins, At(index)); }
};

struct ShownContext {
  std::string text;
  size_t from, to;
  std::string Selected() const { return text.substr(from, to - from); }
};

class RecordingViews : public IRunViews {
 public:
  std::vector<ShownContext> contexts;
  std::vector<std::string> report;
  std::vector<std::string> currentItems;
  std::string plainContext;
  int total = -1;
  bool processAllShown = false;
  int progressMax = -1, progress = -1, steps = 0;
  std::function<void()> onContext;
  // The answer to each AwaitDecision (Skip without one).
  std::function<Decision()> decide;
  int awaited = 0;
  std::vector<std::pair<uint64_t, size_t>> occurrences;  // file offset and length of each in content
  std::vector<bool> binaryOccurrences;  // for each of them: ContentBinary came just before it
  bool binaryAnnounced = false;

  void ContentBinary() override { binaryAnnounced = true; }
  void ContentOccurrence(const char*, size_t, uint64_t offset, size_t start, size_t length) override {
    occurrences.push_back({offset + start, length});
    binaryOccurrences.push_back(binaryAnnounced);
    binaryAnnounced = false;
  }

  void ShowContext(const std::string& text, size_t selFrom, size_t selTo) override {
    contexts.push_back({text, selFrom, selTo});
    if (onContext) onContext();
  }
  void ShowContextText(const std::string& text) override { plainContext = text; }
  void ShowTotalFound(int t) override { total = t; }
  void ShowCurrentItem(const std::string& item) override { currentItems.push_back(item); }
  void ShowProcessAll(bool on) override { processAllShown = on; }
  void ClearReport() override { report.clear(); }
  void AddReportLine(const std::string& line) override { report.push_back(line); }
  void SetProgressRange(int maximum) override { progressMax = maximum; }
  void SetProgress(int position) override { progress = position; }
  void StepProgress() override { ++steps; }
  Decision AwaitDecision() override {
    ++awaited;
    return decide ? decide() : Decision::Skip;
  }
};

// The user's answer to one shown occurrence.
enum class Act { Accept, Skip, SkipFile, Cancel, All };

// The decision a scripted act gives ("All" is "Process all !" pressed while it waits).
inline Decision DecisionFor(Act a) {
  switch (a) {
    case Act::Accept: return Decision::Accept;
    case Act::Skip: return Decision::Skip;
    case Act::SkipFile: return Decision::SkipItem;
    case Act::Cancel: return Decision::Cancel;
    case Act::All: return Decision::AcceptAll;
  }
  return Decision::Skip;
}

// The purpose a test's options name: a search where they search only, else a replace (or its
// dry run).
inline Purpose PurposeOf(const CSearchOptions& options, bool dryRun = false) {
  return options.searchOnly ? Purpose::Search : dryRun ? Purpose::DryRun : Purpose::Replace;
}

// Prepares and starts run as a user who answers every question before it with yes; true when
// it ran over its items.
inline bool StartAnswered(CRun& run, ScriptedFrontEnd& frontEnd, const CRunSettings& settings) {
  frontEnd.answers = {Answer::Yes, Answer::Yes};
  run.Prepare(settings);
  return run.Start() == StartResult::Ran;
}

// A run whose user answers the occurrences, one by one, from a script (then accepts).
class ScriptedRun {
 public:
  VectorItems items;
  RecordingViews views;
  ScriptedFrontEnd frontEnd;
  CRun run{items, views};
  std::deque<Act> acts;
  Act otherwise = Act::Accept;
  CSearchOptions options;
  CBufferSettings buffer;
  // The rest of the run's settings; its purpose, search options and buffer come from the
  // fields above at the start. One thread unless a test asks for more.
  CRunSettings settings;
  bool dryRun = false;

  ScriptedRun() {
    options.searchOnly = 0;
    options.inContent = 1;
    options.ignoreCase = 0;
    settings.jobs = 1;
    views.decide = [this] { return Answer(); };
    views.onContext = [] {};
  }

  CRunSettings Settings() const {
    CRunSettings s = settings;
    s.purpose = PurposeOf(options, dryRun);
    s.search = options;
    s.buffer = buffer;
    return s;
  }
  // Prepared and started, every question answered with yes; true when the run went over its items.
  bool Run() { return StartAnswered(run, frontEnd, Settings()); }
  // The same, with how the start ended.
  StartResult Start() {
    frontEnd.answers = {Answer::Yes, Answer::Yes};
    return StartAsAnswered();
  }
  // Prepared and started with the answers the test gave the front end.
  StartResult StartAsAnswered() {
    run.Prepare(Settings());
    return run.Start();
  }
  std::vector<std::string> Body() const {
    // The report without its two opening lines.
    if (views.report.size() < 2) return {};
    return {views.report.begin() + 2, views.report.end()};
  }

 private:
  Decision Answer() {
    Act a = otherwise;
    if (!acts.empty()) {
      a = acts.front();
      acts.pop_front();
    }
    return DecisionFor(a);
  }
};

}  // namespace qm::test
