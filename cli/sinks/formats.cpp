/*
 * Expands the format list into one constant table, which name parsing and name listing scan and
 * sink creation indexes directly.
 */
#include "sinks/formats.h"

#include "sinks/sink.h"

namespace qm::cli {

namespace {

struct CFormatEntry {
  Format format;
  const char* name;
  std::unique_ptr<ISink> (*make)(const CSinkSetup& setup);
};

#define QM_CLI_FORMAT_ENTRY(value, name, make) {Format::value, name, &make},
constexpr CFormatEntry kFormats[] = {QM_CLI_FORMATS(QM_CLI_FORMAT_ENTRY)};
#undef QM_CLI_FORMAT_ENTRY

}  // namespace

// On false, format keeps the value the caller gave it.
bool ParseFormat(const std::string& text, Format& format) {
  for (const CFormatEntry& entry : kFormats) {
    // Without the first test an empty text would match the first unnamed entry, FilesWithMatches.
    if (*entry.name && text == entry.name) {
      format = entry.format;
      return true;
    }
  }
  return false;
}

std::vector<std::string> FormatNames() {
  std::vector<std::string> names;
  for (const CFormatEntry& entry : kFormats)
    if (*entry.name) names.push_back(entry.name);
  return names;
}

// Format::Json, for example, has value 3 and picks the fourth entry, MakeJsonSink.
std::unique_ptr<ISink> MakeSink(Format format, const CSinkSetup& setup) {
  // The list holds the formats in the order of their values.
  return kFormats[static_cast<size_t>(format)].make(setup);
}

}  // namespace qm::cli
