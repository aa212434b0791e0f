/*
 * Keeps one observer pointer per thread, without owning it, so threads never share a setting.
 */
#include "platform/components/Blocking.h"

namespace cmp {

namespace {
thread_local TBlockingObserver* tObserver = nullptr;
}

void SetThreadBlockingObserver(TBlockingObserver* Observer) { tObserver = Observer; }
TBlockingObserver* ThreadBlockingObserver() { return tObserver; }

}  // namespace cmp
