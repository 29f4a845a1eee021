// Parameter files (*.par): the settings pages' preset variables as little-endian binary
// records, page by page, with no header. Reading is bounded by what the file still holds and
// takes every value whole or not at all, so no input can crash the program or leave a
// variable half-written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/preset_var.h"

namespace qm {

class IByteSource {
 public:
  virtual ~IByteSource() = default;
  // Reads up to count bytes; returns how many were read (fewer only at the end).
  virtual size_t Read(void* to, size_t count) = 0;
  // How many bytes are still there to read.
  virtual uint64_t Remaining() const = 0;
};

class CMemorySource : public IByteSource {
 public:
  CMemorySource(const void* bytes, size_t length) : data(static_cast<const uint8_t*>(bytes)), size(length) {}
  size_t Read(void* to, size_t count) override;
  uint64_t Remaining() const override { return size - position; }

 private:
  const uint8_t* data;
  size_t size;
  size_t position = 0;
};

// A regular file open for reading, from its current offset to its size.
class CFileSource : public IByteSource {
 public:
  explicit CFileSource(int file);
  size_t Read(void* to, size_t count) override;
  uint64_t Remaining() const override { return remaining; }

 private:
  int fd;
  uint64_t remaining = 0;
};


using CSettingsPages = std::vector<CSettingsPage*>;

// The bytes SavePresets writes: for each page with presets, its preset count and then one
// record per preset with a value.
std::string PresetBytes(const CSettingsPages& pages);
// Writes PresetBytes to an open file; false when a write failed.
bool SavePresets(int fd, const CSettingsPages& pages);
// Reads the records back into the pages' variables and lets every page show its values.
bool LoadPresets(qm::IByteSource& file, const CSettingsPages& pages);

// Writes the presets to a new file beside path that then takes its place (a failed save leaves
// the old file whole); false with errno set when it could not be written or path is not a
// regular file.
bool SaveParameterFile(const std::string& path, const CSettingsPages& pages);
// False when the file cannot be opened, is not a regular file or cannot be read whole (no
// variable is changed then).
bool LoadParameterFile(const std::string& path, const CSettingsPages& pages);
// The whole of the parameter file at path, read once: "" or what kept it from being read ("not
// a regular file", or the cause of the failed open or read).
std::string ReadParameterBytes(const std::string& path, std::string& bytes);

}  // namespace qm
