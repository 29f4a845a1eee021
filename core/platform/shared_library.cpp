/*
 * Keeps the dynamic loader's reference count balanced: a handle has one owner at a time, and
 * moving it empties the source, so one dlopen is answered by one dlclose.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace qm::os {

namespace {

std::string LastDlError() {
  const char* text = dlerror();
  return text ? text : "unknown dynamic loader error";
}

}  // namespace

CSharedLibrary& CSharedLibrary::operator=(CSharedLibrary&& other) noexcept {
  // Without this test, assigning an object to itself would close its library and lose the handle.
  if (this != &other) {
    Close();
    handle = other.handle;
    other.handle = nullptr;
  }
  return *this;
}

CSharedLibrary CSharedLibrary::Open(const std::string& name, std::string& error) {
  CSharedLibrary library;
  library.handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library.handle) error = LastDlError();
  return library;
}

CSharedLibrary CSharedLibrary::OpenLoaded(const std::string& name) {
  CSharedLibrary library;
  // RTLD_NOLOAD still adds a reference when it finds the library, so this handle needs its own
  // dlclose too.
  library.handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  return library;
}

void* CSharedLibrary::Symbol(const char* name, std::string& error) const {
  if (!handle) {
    error = std::string("no library to look up ") + name + " in";
    return nullptr;
  }
  dlerror();  // a symbol may be null itself: only dlerror tells a failure
  void* address = dlsym(handle, name);
  // The earlier dlerror call cleared any older error, so this text belongs to this lookup.
  if (const char* text = dlerror()) {
    error = text;
    return nullptr;
  }
  if (!address) error = std::string(name) + " has a null address";
  return address;
}

void CSharedLibrary::Close() {
  if (handle) dlclose(handle);
  // Makes a second Close, such as the destructor's after an explicit one, do nothing.
  handle = nullptr;
}

}  // namespace qm::os
