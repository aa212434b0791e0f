// SPDX-License-Identifier: MIT
#include "platform/components/Identity.h"

#include <atomic>

namespace cmp {

namespace {
// Installed once when the framework's library loads, read by every session's thread.
std::atomic<TIdentityHost*> gHost{nullptr};
}  // namespace

void SetIdentityHost(TIdentityHost* Host) { gHost.store(Host, std::memory_order_release); }
TIdentityHost* IdentityHost() { return gHost.load(std::memory_order_acquire); }

std::optional<TClientInfo> IdentityClient(const TComponent& Source) {
  TIdentityHost* host = IdentityHost();
  return host ? host->Client(Source) : std::nullopt;
}

void NotifyIdentityChanging(TComponent& Source) {
  if (TIdentityHost* host = IdentityHost()) host->IdentityChanging(Source);
}

void NotifyIdentityChanged(TComponent& Source, const std::string& User) {
  if (TIdentityHost* host = IdentityHost()) host->IdentityChanged(Source, User);
}

}  // namespace cmp
