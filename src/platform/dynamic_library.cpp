#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace vantrel::platform {

Result<DynamicLibrary> DynamicLibrary::open(const std::vector<std::string>& sonames) {
  std::string reasons;
  for (const std::string& soname : sonames) {
    // Local: the library's symbols serve only the lookups made through this handle. Lazy: the
    // functions its dependencies call among themselves are bound when first called, not all at
    // load (binding them all is most of the cost of opening libcurl's thirty-odd objects, and the
    // program calls few of them). The functions the program calls are looked up by name on
    // opening (SymbolBinder), so a missing one is still an error value, never an abort.
    if (void* handle = ::dlopen(soname.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
      return DynamicLibrary(handle, soname);
    }
    const char* why = ::dlerror();
    if (!reasons.empty()) reasons += "; ";
    reasons += why != nullptr ? why : soname + ": cannot be loaded";
  }
  if (sonames.empty()) reasons = "no library name given";
  return std::make_shared<LibraryLoadError>("cannot load a shared library: " + reasons);
}

void* DynamicLibrary::find(const char* symbol) const { return ::dlsym(handle_, symbol); }

Status SymbolBinder::status() const {
  if (missing_.empty()) return nullptr;
  return std::make_shared<LibraryLoadError>(library_.soname() + " has no function " + missing_);
}

}  // namespace vantrel::platform
