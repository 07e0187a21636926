#pragma once
// Shared libraries opened on first use. Linking libcurl, libsecret (with GLib), libcrypto or
// libarchive makes every start of the program pay for loading and relocating them, even for a
// command that never makes a request or touches the keyring; opening them when a command first
// needs one keeps that cost where it is used. A library's header still supplies its types and
// constants; its functions are reached through a table of typed pointers filled once.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace vantrel::platform {

// A library that cannot be opened, or that lacks a function the program calls.
class LibraryLoadError final : public Error {
 public:
  explicit LibraryLoadError(std::string text) : text_(std::move(text)) {}
  std::string message() const override { return text_; }

 private:
  std::string text_;
};

// An opened shared library. It stays loaded for the rest of the process, so the addresses taken
// from it never dangle.
class DynamicLibrary {
 public:
  // Opens the first of `sonames` that loads; functions are bound on their first call.
  static Result<DynamicLibrary> open(const std::vector<std::string>& sonames);

  const std::string& soname() const { return soname_; }
  // The address of a symbol of the library or of a library it depends on; null when none has it.
  void* find(const char* symbol) const;

 private:
  DynamicLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}

  void* handle_;
  std::string soname_;
};

// Fills the typed pointers of a function table from one library and remembers the first symbol
// that was missing, so a table is either complete or reported as unusable.
class SymbolBinder {
 public:
  explicit SymbolBinder(const DynamicLibrary& library) : library_(library) {}

  template <class Fn>
  void operator()(Fn*& slot, const char* symbol) {
    void* address = library_.find(symbol);
    if (address == nullptr && missing_.empty()) missing_ = symbol;
    slot = reinterpret_cast<Fn*>(address);
  }

  // Null when every symbol was found.
  Status status() const;

 private:
  const DynamicLibrary& library_;
  std::string missing_;
};

// A function table loaded on its first use, once per process and safely from any thread. `bind`
// fills the table from the opened library (typically with a SymbolBinder) and may finish the
// library's own set-up; its failure, like a failure to open, is kept and returned on every call.
template <class Table>
class LazyLibrary {
 public:
  using Bind = Status (*)(const DynamicLibrary& library, Table& table);

  LazyLibrary(std::vector<std::string> sonames, Bind bind) : sonames_(std::move(sonames)), bind_(bind) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  Result<const Table*> get() const {
    std::call_once(once_, [this] { error_ = load(); });
    if (error_) return error_;
    return &table_;
  }

 private:
  Status load() const {
    auto library = DynamicLibrary::open(sonames_);
    if (!library) return library.error();
    return bind_(*library, table_);
  }

  std::vector<std::string> sonames_;
  Bind bind_;
  mutable std::once_flag once_;
  mutable Table table_{};
  mutable ErrorPtr error_;
};

}  // namespace vantrel::platform
