// SPDX-License-Identifier: MIT
// A package for the loader's tests; TEST_PACKAGE_FAILS makes its registration raise halfway.
#include <stdexcept>

#include "platform/designer/Packages.h"
#include "platform/designer/Registry.h"

namespace testpkg {
void Register() {
  dsgn::RegisterComponents("Test page", {&cmp::TComponent::StaticClass()});
#ifdef TEST_PACKAGE_FAILS
  throw std::runtime_error("no licence");
#endif
}
}  // namespace testpkg

#ifndef TEST_PACKAGE_NO_ENTRY
KS_DESIGN_PACKAGE(testpkg::Register)
#endif
