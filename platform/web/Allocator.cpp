// SPDX-License-Identifier: MIT
#include "platform/web/Allocator.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace web {

void KeepFreedMemoryReturnable(char** argv) {
  // Once only, even where the loader ignores the variable (a program with raised privileges).
  constexpr const char* kDone = "KS_ALLOCATOR_TUNED";
  if (getenv(kDone)) return;
  const char* set = getenv("GLIBC_TUNABLES");
  std::string tunables = set ? set : "";
  if (tunables.find("glibc.malloc.tcache_count") != std::string::npos) return;  // the operator's
  tunables += (tunables.empty() ? "" : ":") + std::string("glibc.malloc.tcache_count=0");
  setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
  setenv(kDone, "1", 1);
  execv("/proc/self/exe", argv);
}

}  // namespace web
