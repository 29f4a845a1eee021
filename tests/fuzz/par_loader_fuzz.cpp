// Any bytes whatsoever as a parameter file: the loader must neither crash nor overreach, and
// every variable ends either as it was or as a value the file holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/main_config_page.h"
#include "settings/parameter_file.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

// Binds one text and two raw numbers of 4 and 1 bytes. The distinct starting values let the checks
// tell an untouched variable from a loaded one.
class TextPage : public CSettingsPage {
 public:
  std::string name = "before";
  uint32_t number = 7;
  uint8_t small = 3;
  TextPage() {
    BindPreset(&name, kPresetText, 0, "label");
    BindPreset(&number, kPresetRaw, 4, "");
    BindPreset(&small, kPresetRaw, 1, "");
  }
};

// Tells whether the value's bytes occur anywhere in the input, at whatever offset. An empty value
// counts as held, since a file may set a text to nothing.
bool Holds(const uint8_t* data, size_t size, const void* value, size_t length) {
  if (length == 0) return true;
  if (size < length) return false;
  return memmem(data, size, value, length) != nullptr;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMainConfigPage1 config;
  TextPage text;
  config.values = {111, 222};
  CSettingsPages pages = {&text, &config};
  qm::CMemorySource source(data, size);
  LoadPresets(source, pages);
  Check(config.values.bufferSize == 111 || Holds(data, size, &config.values.bufferSize, 4));
  Check(config.values.overlap == 222 || Holds(data, size, &config.values.overlap, 4));
  Check(text.number == 7 || Holds(data, size, &text.number, 4));
  Check(text.name == "before" || Holds(data, size, text.name.data(), text.name.size()));
  Check(text.name == "before" || text.name.size() <= size);

  // The same bytes through a real file descriptor.
  int fd = memfd_create("par", MFD_CLOEXEC);
  if (fd >= 0) {
    // After a short write the descriptor would hold less than the memory source, and the
    // comparison would be meaningless. Empty input needs no write and is still loaded.
    if (size == 0 || write(fd, data, size) == static_cast<ssize_t>(size)) {
      // The write left the file offset at the end, so it goes back to the start before loading.
      lseek(fd, 0, SEEK_SET);
      CMainConfigPage1 again;
      again.values = {111, 222};
      TextPage text2;
      qm::CFileSource file(fd);
      LoadPresets(file, {&text2, &again});
      // Both sources carry the same bytes, so how they deliver them must not change the result.
      Check(again.values.bufferSize == config.values.bufferSize && again.values.overlap == config.values.overlap);
      Check(text2.name == text.name && text2.number == text.number);
    }
    close(fd);
  }
  return 0;
}
