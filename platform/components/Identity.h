// SPDX-License-Identifier: MIT
#pragma once
// Who is logged in on a session changes. A security component says so through the process's
// identity host; the framework that serves sessions (the web layer) installs that host and does
// there what a new identity needs: a new session id and form tokens, unsaved edits cancelled,
// the client recorded. The component knows nothing of the framework and the framework nothing of
// the component; with no host installed (the designer, the core's own tests) nothing happens.
//
//   if (auto client = cmp::IdentityClient(*this)) FClient = *client;
//   cmp::NotifyIdentityChanging(*this);   // before logging in or out
#include <optional>
#include <string>

namespace cmp {

class TComponent;

// The client of the request being served, as the framework serving it knows it.
struct TClientInfo {
  std::string Address;  // the peer's, or what a trusted proxy forwarded
  bool Secure = false;  // reached over HTTPS, directly or through a trusted proxy
  bool operator==(const TClientInfo&) const = default;
};

// Where a security manager reports its logins and logouts, and asks who the client is; the web
// layer installs one, so the core knows nothing of the web.
class TIdentityHost {
 public:
  virtual ~TIdentityHost() = default;
  // The client of the request that Source serves now; nullopt when Source belongs to no
  // session of the host that is being served on this thread.
  virtual std::optional<TClientInfo> Client(const TComponent& Source) = 0;
  // Who is logged in through Source is about to change: a login (which logs out first) or a
  // logout. Errors raise to the caller of the login or logout.
  virtual void IdentityChanging(TComponent& Source) = 0;
  // Who is logged in through Source has changed: User after a login, empty after a logout.
  virtual void IdentityChanged(TComponent& /*Source*/, const std::string& /*User*/) {}
};

// The process's host; nullptr (the default) for none. The host outlives every call through it.
void SetIdentityHost(TIdentityHost* Host);
TIdentityHost* IdentityHost();

// Through the host, or nullopt and nothing without one.
std::optional<TClientInfo> IdentityClient(const TComponent& Source);
void NotifyIdentityChanging(TComponent& Source);
void NotifyIdentityChanged(TComponent& Source, const std::string& User);

}  // namespace cmp
