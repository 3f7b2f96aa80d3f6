#include "dynload/dynload.h"

#include <dlfcn.h>

namespace dynload {

errors::Result<Library> Library::Open(const std::string& soname) {
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return errors::Fail(why ? why : soname + ": cannot be loaded");
  }
  return Library(handle, soname);
}

errors::Result<void*> Library::find(const char* name) const {
  void* address = dlsym(handle_, name);
  if (!address) return errors::Fail(soname_ + " lacks " + name);
  return address;
}

}  // namespace dynload
