// SPDX-License-Identifier: MIT
#pragma once
// TPageRequests: the requests to a session's page. GET renders the active form, starting a
// session when the browser brings none; POST runs the posted event and answers with a redirect
// (a full post) or with what changed (an asynchronous one). The server owns it.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/components/Classes.h"
#include "platform/components/Identity.h"
#include "platform/components/Mutex.h"
#include "platform/web/HttpMessage.h"
#include "platform/web/SessionTable.h"

namespace web {

class TIWApplication;
class TIWServerControllerBase;
using cmp::TClientInfo;

// How the page requests of a server behave: the main form's class, limits per session.
struct TPageOptions {
  // The class of a new session's main form; unset: the class given to SetAsMainForm.
  std::optional<const cmp::TClassInfo*> MainFormClass;
  int MaxRequestsPerSession = 2;  // running or waiting; beyond this, 503
};

class TPageRequests {
 public:
  // Shown on the fresh page of a browser that had a session the server no longer knows (it
  // timed out, or the server restarted): its last action did not happen.
  static constexpr const char* kSessionEndedNotice = "Your session has ended; please log in again.";
  // Set with the answer to a post that reached no session, for a browser that sent the page's
  // token without the session cookie; the next page shows the notice and clears it.
  static constexpr const char* kEndedCookie = "KSENDED";
  // A new visitor's page (503) while a database the session needs cannot serve: it loads
  // again by itself.
  static constexpr const char* kUnavailableNotice =
      "The service is briefly unavailable; this page tries again by itself in a few seconds.";

  // Neither the controller nor the table is owned; both outlive this.
  TPageRequests(TIWServerControllerBase& controller, TSessionTable& sessions, TPageOptions options);
  ~TPageRequests();

  // client: who sent the request, as the server judged it; the session keeps it for the
  // request's handlers.
  http::TResponse Get(const http::TRequest& req, const TClientInfo& client);
  http::TResponse Post(const http::TRequest& req, const TClientInfo& client);
  // A host's GET answered in the session the request's cookie names, that session current and
  // its turn held; its id is renewed when the handler asked for it. An exception becomes the
  // page's alert. No live session: a redirect to "/".
  http::TResponse InSession(
      const http::TRequest& req, const TClientInfo& client,
      const std::function<http::TResponse(const http::TRequest&, TIWApplication&)>& handler);

  // While draining, a visitor without a live session is refused with 503 (a proxy then sends
  // him to another server); the sessions already here are served as before.
  void SetDraining(bool on) { FDraining = on; }
  bool Draining() const { return FDraining; }

  // Folds an idle session that can be (TIWApplication::CanFold): builds a fresh one beside it,
  // keeps what differs (TFoldedForm) and frees the forms; the next request builds them again.
  // False, and the session as it was, when it cannot be folded. The caller holds its turn.
  bool Fold(TSession& s) CMP_REQUIRES(s.Turn) CMP_EXCLUDES(FFoldMu);
  // The sessions due have been asked: the fresh session they were compared with goes.
  void FoldPassDone() CMP_EXCLUDES(FFoldMu);

 private:
  // A visitor without a live session: his first page (see TSessionTable).
  // A visitor without a live session: his first page (see TSessionTable); ended: he had one,
  // and the page says it has ended.
  http::TResponse FirstPage(const http::TRequest& req, const TClientInfo& client, bool ended);

  TIWServerControllerBase& FController;
  TSessionTable& FSessions;
  const TPageOptions FOptions;
  std::atomic<bool> FDraining{false};
  // The fresh sessions that idle ones are compared with when they fold (see Fold), by their
  // forms' FoldKey (a login's user, not the browser's own parts): one per user logged in.
  static constexpr std::chrono::milliseconds kFoldFreshLife{1000};
  static constexpr size_t kFoldFreshMax = 16;
  void DropFoldFresh() CMP_REQUIRES(FFoldMu);
  cmp::TMutex FFoldMu;
  std::unordered_map<std::string, std::unique_ptr<TSession>> FFoldFresh CMP_GUARDED_BY(FFoldMu);
  std::chrono::steady_clock::time_point FFoldFreshMade CMP_GUARDED_BY(FFoldMu);
};

}  // namespace web
