// SPDX-License-Identifier: MIT
#include "platform/designer/Packages.h"

#include <dlfcn.h>

#include <set>
#include <stdexcept>

#include "platform/designer/Registry.h"

namespace dsgn {

namespace {
std::set<void*>& LoadedHandles() {
  static std::set<void*> handles;
  return handles;
}
std::vector<std::string>& LoadedPaths() {
  static std::vector<std::string> paths;
  return paths;
}
}  // namespace

TPackageResult LoadPackage(const std::string& Path) {
  TPackageResult r;
  r.Path = Path;
  // RTLD_LOCAL: a package's symbols never stand in for another's of the same name; what
  // packages share they share through the libraries they link.
  void* h = ::dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* err = ::dlerror();
    r.Error = "Package " + Path + " cannot be loaded: " + (err ? err : "unknown error");
    return r;
  }
  if (LoadedHandles().count(h)) {
    ::dlclose(h);  // drops the extra reference only
    r.Loaded = true;
    return r;
  }
  auto entry = reinterpret_cast<void (*)()>(::dlsym(h, KS_DESIGN_PACKAGE_ENTRY));
  if (!entry) {
    ::dlclose(h);
    r.Error = "Package " + Path + " is not a design-time package: it has no " +
              KS_DESIGN_PACKAGE_ENTRY + " entry point";
    return r;
  }
  TRegistryMark mark = MarkRegistry();
  try {
    entry();
  } catch (const std::exception& e) {
    RollbackRegistry(mark);
    // The library stays loaded: classes it registered may already be referenced.
    r.Error = "Package " + Path + " failed to register: " + e.what();
    return r;
  } catch (...) {
    RollbackRegistry(mark);
    r.Error = "Package " + Path + " failed to register";
    return r;
  }
  LoadedHandles().insert(h);
  LoadedPaths().push_back(Path);
  r.Loaded = true;
  return r;
}

std::vector<std::string> LoadedPackagePaths() { return LoadedPaths(); }

std::vector<TPackageResult> LoadPackages(const std::vector<std::string>& Paths) {
  std::vector<TPackageResult> out;
  for (const std::string& p : Paths) out.push_back(LoadPackage(p));
  return out;
}

}  // namespace dsgn
