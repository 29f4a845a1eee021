// One owning shared-library handle (dlopen): closed when it goes out of scope, moved but never
// copied, as CFd is for descriptors.
#pragma once

#include <string>

namespace qm::os {

class CSharedLibrary {
 public:
  CSharedLibrary() = default;
  CSharedLibrary(CSharedLibrary&& other) noexcept : handle(other.handle) { other.handle = nullptr; }
  CSharedLibrary& operator=(CSharedLibrary&& other) noexcept;
  CSharedLibrary(const CSharedLibrary&) = delete;
  CSharedLibrary& operator=(const CSharedLibrary&) = delete;
  ~CSharedLibrary() { Close(); }

  // Loads the library name (a soname, found where the dynamic loader looks, or a path). Every
  // symbol is bound now, so that a missing dependency fails here rather than at some later call
  // (which lazy binding would turn into an abort), and none is made visible to libraries loaded
  // after it. Invalid on failure, with error holding dlerror's text.
  static CSharedLibrary Open(const std::string& name, std::string& error);

  // The address of the symbol name, or null with error saying why (dlerror's text).
  void* Symbol(const char* name, std::string& error) const;

  explicit operator bool() const { return handle != nullptr; }
  // Unloads the library: every address taken from it is then invalid.
  void Close();

 private:
  void* handle = nullptr;
};

}  // namespace qm::os
