// SPDX-License-Identifier: MIT
// The package's entry point: the designer calls Register when it loads the package.
#include "design/uIWSecuReg.h"
#include "platform/designer/Packages.h"

KS_DESIGN_PACKAGE(secdesign::Register)
