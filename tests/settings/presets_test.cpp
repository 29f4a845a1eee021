#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "items/as_nobody.h"
#include "settings/main_config_page.h"
#include "settings/parameter_commands.h"
#include "settings/parameter_file.h"
#include "settings/settings_sheet.h"
#include "support/frontend_script.h"
#include "support/list_texts.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

using qm::test::ReadFile;
using qm::test::ScriptedFrontEnd;
using qm::test::TempDir;
using qm::test::WriteFile;

const std::string kDefaultBytes("\x02\x00\x00\x00"
                                "\x00"
                                "\x04\x00\x00\x00"
                                "\x00\x00\x01\x00"
                                "\x00\x00\x00\x00"
                                "\x00"
                                "\x04\x00\x00\x00"
                                "\x00\x02\x00\x00"
                                "\x00\x00\x00\x00",
                                30);

// A page with a text preset and a label, to reach the parts of the format the system's own
// page does not use.
class TextPage : public CSettingsPage {
 public:
  std::string name = "old";
  uint32_t number = 7;
  TextPage() {
    BindPreset(&name, kPresetText, 0, "the name");
    BindPreset(&number, kPresetRaw, 4, "");
  }
};

void Load(const std::string& bytes, const CSettingsPages& pages) {
  qm::CMemorySource source(bytes.data(), bytes.size());
  LoadPresets(source, pages);
}

std::string U32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

TEST(Presets, BindingTwiceKeepsOneAndSnapshotsRestore) {
  CMainConfigPage1 page;
  EXPECT_EQ(page.presets.n, 2);
  page.BindPreset(&page.values.overlap, kPresetRaw, 4, "");
  EXPECT_EQ(page.presets.n, 2);
  EXPECT_EQ(page.values.bufferSize, 65536u);
  EXPECT_EQ(page.values.overlap, 512u);
  page.TakeSnapshot();
  page.values.overlap = 100;
  page.values.bufferSize = 1;
  page.RestoreSnapshot();
  EXPECT_EQ(page.values.overlap, 512u);
  EXPECT_EQ(page.values.bufferSize, 65536u);

  TextPage text;
  text.TakeSnapshot();
  text.name = "changed";
  text.RestoreSnapshot();
  EXPECT_EQ(text.name, "old");
  // A preset without value is listed but never stored.
  text.BindPreset(nullptr, kPresetRaw, 4, "x");
  EXPECT_EQ(text.presets.n, 3);
}

TEST(Presets, OkRefusesABufferNotLargerThanItsOverlap) {
  ScriptedFrontEnd fe;
  CMainConfigPage1 page;
  page.TakeSnapshot();
  page.values = {512, 512};
  EXPECT_FALSE(page.OnOk());
  ASSERT_EQ(fe.boxes.size(), 1u);
  EXPECT_EQ(fe.boxes[0].text, "Buffer size must be greater than overlap!");
  EXPECT_EQ(fe.boxes[0].caption, "Quillmend");
  EXPECT_EQ(fe.boxes[0].buttons, qm::Buttons::Ok);
  EXPECT_EQ(page.values.bufferSize, 65536u);
  EXPECT_EQ(page.values.overlap, 512u);
  page.values = {4096, 0};
  EXPECT_TRUE(page.OnOk());
  EXPECT_EQ(fe.boxes.size(), 1u);
}

TEST(ParameterFile, DefaultsAreThirtyBytesExactly) {
  CMainConfigPage1 page;
  EXPECT_EQ(PresetBytes({&page}), kDefaultBytes);
  TempDir t;
  // A longer file is cut to the records written.
  WriteFile(t / "x.par", std::string(100, 'z'));
  ASSERT_TRUE(SaveParameterFile(t / "x.par", {&page}));
  EXPECT_EQ(ReadFile(t / "x.par"), kDefaultBytes);
  // Pages without presets add nothing; a preset without value adds no record but is counted.
  CSettingsPage none;
  EXPECT_EQ(PresetBytes({&none, &page, &none}), kDefaultBytes);
  page.BindPreset(nullptr, kPresetRaw, 0, "");
  EXPECT_EQ(PresetBytes({&page}), U32(3) + kDefaultBytes.substr(4));
}

// What the desktop's save does with a file that cannot be opened for writing: nothing (and it
// shows no message), though the folder would allow the rename over it.
TEST(ParameterFile, AReadOnlyFileIsNotReplaced) {
  CMainConfigPage1 page;
  TempDir t;
  ::chmod(t.path().c_str(), 0777);
  WriteFile(t / "r.par", "old settings");
  ::chmod((t / "r.par").c_str(), 0444);
  const int status = qm::test::AsNobody([&] {
    if (SaveParameterFile(t / "r.par", {&page})) return 0;
    return errno == EACCES ? 1 : 2;
  });
  if (status == -1) GTEST_SKIP() << "needs root to become another user";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadFile(t / "r.par"), "old settings");
}

TEST(ParameterFile, LoadRestoresAndShowsTheValues) {
  CMainConfigPage1 page;
  int shown = 0;
  page.onValuesChanged = [&] { ++shown; };
  page.values = {100, 50};
  TempDir t;
  WriteFile(t / "d.par", kDefaultBytes);
  EXPECT_TRUE(LoadParameterFile(t / "d.par", {&page}));
  EXPECT_EQ(page.values.bufferSize, 65536u);
  EXPECT_EQ(page.values.overlap, 512u);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(LoadParameterFile(t / "missing.par", {&page}));
  EXPECT_FALSE(LoadParameterFile(t.path(), {&page}));
}

TEST(ParameterFile, ShortAndCorruptFilesTable) {
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t bufferSize, overlap;
  };
  const std::string rec1 = kDefaultBytes.substr(4, 13);  // kind, length, 65536, label length
  const std::string rec2 = kDefaultBytes.substr(17, 13);
  const std::vector<Case> cases = {
      {"empty", "", 100, 50},
      {"count 3", U32(3) + kDefaultBytes.substr(4), 100, 50},
      {"count cut short", U32(2).substr(0, 3), 100, 50},
      {"stops after the first value", kDefaultBytes.substr(0, 13), 65536, 50},
      {"stops inside the first value", kDefaultBytes.substr(0, 11), 100, 50},
      {"stops inside the second value", kDefaultBytes.substr(0, 24), 65536, 50},
      {"kind of a text ends the page", U32(2) + "\x01" + rec1.substr(1) + rec2, 100, 50},
      // The value length differs: the variable stays, the next record starts right after it.
      {"length differs", U32(2) + std::string("\x00", 1) + U32(2) + rec2, 100, 512},
      {"huge label", U32(2) + rec1.substr(0, 9) + U32(0x7FFFFFFF) + rec2, 65536, 50},
      {"negative label", U32(2) + rec1.substr(0, 9) + U32(0xFFFFFFFF) + rec2, 65536, 512},
      {"trailing bytes", kDefaultBytes + "junk", 65536, 512},
  };
  for (const Case& c : cases) {
    CMainConfigPage1 page;
    page.values = {100, 50};
    Load(c.bytes, {&page});
    EXPECT_EQ(page.values.bufferSize, c.bufferSize) << c.what;
    EXPECT_EQ(page.values.overlap, c.overlap) << c.what;
  }
}

TEST(ParameterFile, TextsAndLabelsRoundTripAndNeverOverreach) {
  TextPage page;
  page.name = "a name";
  page.number = 0xA1B2C3D4;
  page.presets.first->element.label.Assign("label one");
  std::string bytes = PresetBytes({&page});
  EXPECT_EQ(bytes, U32(2) + "\x01" + U32(6) + "a name" + U32(9) + "label one" + std::string("\x00", 1) + U32(4) +
                       "\xD4\xC3\xB2\xA1" + U32(0));
  TextPage other;
  other.presets.first->element.label.Assign("gone");
  Load(bytes, {&other});
  EXPECT_EQ(other.name, "a name");
  EXPECT_EQ(other.number, 0xA1B2C3D4u);
  EXPECT_EQ(other.presets.first->element.label.str(), "label one");

  // A text ends at its first zero byte.
  TextPage zero;
  Load(U32(2) + "\x01" + U32(3) + std::string("a\0b", 3) + U32(0), {&zero});
  EXPECT_EQ(zero.name, "a");
  // A text length beyond the end of the file: nothing is allocated for it, nothing changes.
  TextPage huge;
  Load(U32(2) + "\x01" + U32(0xFFFFFFF0) + "abc", {&huge});
  EXPECT_EQ(huge.name, "old");
  EXPECT_EQ(huge.number, 7u);
  // A raw record where a text is expected ends this page; the next page reads on.
  TextPage first;
  CMainConfigPage1 second;
  second.values = {1, 1};
  Load(U32(2) + std::string("\x00", 1) + U32(4) + "abcd" + U32(0) + kDefaultBytes, {&first, &second});
  EXPECT_EQ(first.name, "old");
  EXPECT_EQ(second.values.bufferSize, 1u);  // the next bytes are not a count of 2
}

class ScriptedChooser : public qm::IFileChooser {
 public:
  std::string answer;
  bool confirm = true;
  bool lastOpen = false;
  std::string lastExt, lastFilter;
  bool Choose(bool open, const std::string& defaultExt, const std::string& filter, const std::string&,
              const std::string&, std::string& chosen) override {
    lastOpen = open;
    lastExt = defaultExt;
    lastFilter = filter;
    if (!confirm) return false;
    chosen = answer;
    return true;
  }
};

using qm::test::CwdGuard;

TEST(SettingsSheet, SaveLoadCancelAndOk) {
  ScriptedFrontEnd fe;
  CwdGuard guard;
  TempDir t;
  CMainConfigPage1 page;
  CSettingsSheet sheet;
  sheet.pages = {&page};
  qm::CFileChoice choice;
  ScriptedChooser chooser;

  // Typing into the page and leaving with Cancel restores the values of the opening.
  sheet.Open();
  page.values.overlap = 100;
  sheet.Cancel();
  EXPECT_EQ(page.values.overlap, 512u);

  // Save writes the page's current values, even ones OK would refuse.
  page.values = {100, 200};
  chooser.answer = t / "bad.par";
  EXPECT_TRUE(OnSaveParameters(choice, chooser, sheet.pages));
  EXPECT_FALSE(chooser.lastOpen);
  EXPECT_EQ(chooser.lastExt, "par");
  EXPECT_EQ(chooser.lastFilter, "PAR files|*.par||");
  EXPECT_EQ(std::filesystem::current_path(), t.path());
  page.values = {65536, 512};

  // Load then OK: the check refuses 100/200 and the values of the opening come back.
  sheet.Open();
  EXPECT_TRUE(OnLoadParameters(choice, chooser, sheet.pages));
  EXPECT_TRUE(chooser.lastOpen);
  EXPECT_EQ(chooser.lastExt, "");
  EXPECT_EQ(page.values.bufferSize, 100u);
  sheet.Ok();
  EXPECT_EQ(fe.boxes.back().text, kBufferOverlapMessage);
  EXPECT_EQ(page.values.bufferSize, 65536u);
  EXPECT_EQ(page.values.overlap, 512u);
  // Load then Cancel: also the values of the opening.
  sheet.Open();
  OnLoadParameters(choice, chooser, sheet.pages);
  sheet.Cancel();
  EXPECT_EQ(page.values.bufferSize, 65536u);

  // A cancelled dialog or a file that cannot be opened: nothing happens, nothing is shown.
  size_t boxes = fe.boxes.size();
  chooser.confirm = false;
  EXPECT_FALSE(OnLoadParameters(choice, chooser, sheet.pages));
  chooser.confirm = true;
  chooser.answer = t / "missing/x.par";
  EXPECT_FALSE(OnLoadParameters(choice, chooser, sheet.pages));
  EXPECT_FALSE(OnSaveParameters(choice, chooser, sheet.pages));
  EXPECT_EQ(fe.boxes.size(), boxes);
  EXPECT_EQ(page.values.bufferSize, 65536u);
}

// Saved values always come back, whatever they are.
TEST(ParameterFile, RoundTripsArbitraryValues) {
  uint32_t x = 12345;
  for (int i = 0; i < 200; ++i) {
    x = x * 1103515245u + 12345u;
    CMainConfigPage1 a, b;
    a.values = {x, x ^ 0xFFFF0000u};
    Load(PresetBytes({&a}), {&b});
    ASSERT_EQ(b.values.bufferSize, a.values.bufferSize);
    ASSERT_EQ(b.values.overlap, a.values.overlap);
  }
}

}  // namespace
