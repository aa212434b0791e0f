// SPDX-License-Identifier: MIT
#pragma once
// Memory that idle sessions give back. glibc keeps a cache of freed blocks per thread; once an
// idle session's forms are freed, the blocks those caches hold lie scattered over the pages the
// forms used, and malloc_trim can give none of those pages back. Measured on the demo: an idle
// anonymous session kept 29 KiB resident with the caches and 4 KiB without. The caches are
// fixed when a program starts, so a server turns them off by starting itself once more.

namespace web {

// Call first thing in main, before any thread starts. Unless GLIBC_TUNABLES already sets the
// per-thread cache, runs the program again (same process id, same arguments) with it off;
// returns when that is done, or when it cannot be (no /proc), the program then running as is.
void KeepFreedMemoryReturnable(char** argv);

}  // namespace web
