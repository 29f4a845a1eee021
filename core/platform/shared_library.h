// One owning shared-library handle (dlopen): closed when it goes out of scope, moved but never
// copied, as CFd is for descriptors.
#pragma once

#include <memory>
#include <mutex>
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
  // The library name when the process has it loaded already (a dependency of one it opened),
  // else an invalid handle: nothing is loaded.
  static CSharedLibrary OpenLoaded(const std::string& name);

  // The address of the symbol name, or null with error saying why (dlerror's text).
  void* Symbol(const char* name, std::string& error) const;
  // The symbol name as a function of the type that function is declared with (the library's own
  // header gives it); false, with function null and error saying why, when it is missing.
  template <class Function>
  bool Bind(Function*& function, const char* name, std::string& error) const {
    function = reinterpret_cast<Function*>(Symbol(name, error));
    return function != nullptr;
  }

  explicit operator bool() const { return handle != nullptr; }
  // Unloads the library: every address taken from it is then invalid.
  void Close();

 private:
  void* handle = nullptr;
};

// A table of a library's functions, loaded from the library soname rather than linked into the
// programs: Table holds a CSharedLibrary named library, and its BindAll(error) binds every
// function of the table from it, all or nothing (a table with a gap would fail only when the
// missing call is reached). Null, with problem "WHAT could not be loaded: " and the loader's
// reason, when the library or one of the functions is missing.
template <class Table>
std::unique_ptr<Table> LoadFunctions(const std::string& soname, const char* what, std::string& problem) {
  auto table = std::make_unique<Table>();
  std::string error;
  table->library = CSharedLibrary::Open(soname, error);
  if (!table->library || !table->BindAll(error)) {
    problem = std::string(what) + " could not be loaded: " + error;
    return nullptr;
  }
  return table;
}

// The process's one table of Table (LoadFunctions), loaded on the first call from whichever
// thread asks first, the same for every later call, and never unloaded: a thread may still call
// into it while the process exits. Null when it cannot be loaded, then and on every later call,
// with problem (when not null) saying why. The first call's soname is the one loaded.
template <class Table>
const Table* LoadFunctionsOnce(const char* soname, const char* what, std::string* problem) {
  static const Table* loaded = nullptr;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [&] { loaded = LoadFunctions<Table>(soname, what, failure).release(); });
  if (!loaded && problem) *problem = failure;
  return loaded;
}

}  // namespace qm::os
