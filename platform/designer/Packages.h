// SPDX-License-Identifier: MIT
#pragma once
// Design-time packages: shared libraries with one exported registration entry point, which
// calls the package's Register. A package declares it once in one source file:
//
//   namespace mypkg { void Register(); }
//   KS_DESIGN_PACKAGE(mypkg::Register)
#include <string>
#include <vector>

#define KS_DESIGN_PACKAGE_ENTRY "ks_design_package_register"
#define KS_DESIGN_PACKAGE(RegisterFn)                                                   \
  extern "C" __attribute__((visibility("default"))) void ks_design_package_register() { \
    RegisterFn();                                                                       \
  }

namespace dsgn {

// The outcome of loading one design-time package.
struct TPackageResult {
  std::string Path;
  bool Loaded = false;
  std::string Error;  // why it was skipped, naming the package
};

// Loads a package and runs its registration. A file that does not load, has no entry point,
// or whose registration raises is reported and skipped: what it registered is dropped again.
// A package already loaded is not registered twice.
TPackageResult LoadPackage(const std::string& Path);
std::vector<TPackageResult> LoadPackages(const std::vector<std::string>& Paths);
// The paths of the packages loaded so far, in the order they were loaded (a preview server
// loads the same ones).
std::vector<std::string> LoadedPackagePaths();

}  // namespace dsgn
