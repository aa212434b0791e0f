#include "platform/web/PageRequests.h"

#include <nlohmann/json.hpp>

#include "platform/web/AppForm.h"
#include "platform/web/Application.h"
#include "platform/web/Post.h"
#include "platform/web/Random.h"
#include "platform/web/Replies.h"
#include "platform/web/Server.h"
#include "platform/web/ServerController.h"
#include "platform/web/ServerLog.h"
#include "platform/web/SessionTable.h"

namespace web {

using http::TRequest;
using http::TResponse;

namespace {

bool IsAsyncPost(const TRequest& req) { return req.Header(wire::kHeaderAsync) == "1"; }

// A session that cannot start or render is the server's misconfiguration: the detail (tables,
// files, SQL) is for the operator's log, not for the browser.
TResponse ConfigurationError(const char* when, const std::exception& e) {
  log::Error(std::string(when) + " (client " + RequestClientAddress() + "): " + e.what());
  return ErrorPage(500,
                   "The application is not available because of a server configuration error. "
                   "The server's log says more.");
}

TIWAppForm* CreateMainForm(const TPageOptions& options) {
  const cmp::TClassInfo* cls = options.MainFormClass ? *options.MainFormClass : MainFormClass();
  if (!cls) throw cmp::Exception("No main form class is set");
  TIWAppForm* form = dynamic_cast<TIWAppForm*>(cls->CreateComponent(nullptr));
  if (!form) throw cmp::Exception(cls->Name + " is not a web form class");
  form->Show();
  return form;
}

std::shared_ptr<TSession> NewSession(TIWServerControllerBase& controller,
                                     const TPageOptions& options) {
  auto s = std::make_shared<TSession>(RandomHex(16));
  cmp::TMutexLock turn(s->Turn);
  TSessionScope scope(&s->App);
  try {
    TIWAppForm* main = nullptr;
    if (auto ev = controller.GetOnNewSession()) ev(&s->App, main);
    if (main)
      main->Show();
    else
      CreateMainForm(options);
  } catch (...) {
    EndSession(*s);
    throw;
  }
  return s;
}

TResponse ServePage(TSession& s, bool fresh, const TPageOptions& options)
    CMP_REQUIRES(s.Turn) {
  TSessionScope scope(&s.App);
  if (!s.App.ActiveForm()) CreateMainForm(options);
  TResponse r;
  r.Body = s.App.RenderActivePage();
  s.App.FreeReleasedForms();
  AddPageHeaders(r);
  if (fresh)
    r.Headers.emplace_back("Set-Cookie", std::string(TIWServer::kSessionCookie) + "=" + s.Id +
                                             "; Path=/; HttpOnly; SameSite=Strict" +
                                             (RequestIsSecure() ? "; Secure" : ""));
  return r;
}

}  // namespace

TPageRequests::TPageRequests(TIWServerControllerBase& controller, TSessionTable& sessions,
                             TPageOptions options)
    : FController(controller), FSessions(sessions), FOptions(std::move(options)) {}

TResponse TPageRequests::Get(const TRequest& req) {
  auto s = FSessions.Find(req.Cookie(TIWServer::kSessionCookie));
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool fresh = false;
    if (!s) {
      if (static_cast<int64_t>(FSessions.Size()) >= FController.GetMaxSessions())
        return ErrorPage(503, "The server has too many sessions; try again later");
      try {
        s = NewSession(FController, FOptions);
      } catch (const std::exception& e) {
        return ConfigurationError("A new session could not start", e);
      }
      FSessions.Add(s);
      fresh = true;
    }
    TSessionSlot slot(*s, FOptions.MaxRequestsPerSession);
    if (!slot.Admitted()) return TooManyRequests(false);
    cmp::TMutexLock turn(s->Turn);
    if (s->Ended) {  // ended while this request waited
      s.reset();
      continue;
    }
    s->App.Touch();
    try {
      return ServePage(*s, fresh, FOptions);
    } catch (const std::exception& e) {
      return ConfigurationError("The page could not be made", e);
    }
  }
  return ErrorPage(503, "The session could not be started");
}

TResponse TPageRequests::Post(const TRequest& req) {
  bool async = IsAsyncPost(req);
  auto reload = [&] {
    return async ? JsonAnswer(200, {{"reload", true}}) : TResponse::Redirect("/");
  };
  auto s = FSessions.Find(req.Cookie(TIWServer::kSessionCookie));
  if (!s) return reload();  // no live session: the next page starts a fresh one
  TSessionSlot slot(*s, FOptions.MaxRequestsPerSession);
  if (!slot.Admitted()) return TooManyRequests(async);
  cmp::TMutexLock turn(s->Turn);
  if (s->Ended) return reload();
  TIWApplication& app = s->App;
  app.Touch();
  TSessionScope scope(&app);

  TPostedEvent ev;
  std::string error;
  if (!DecodePost(req.Body, ev, error)) return ErrorAnswer(async, 400, error);
  ev.Async = async;
  TEventResult r = app.Dispatch(ev);
  app.FreeReleasedForms();
  if (app.Terminated()) {
    EndSession(*s);
    FSessions.Forget(*s);
    return reload();
  }
  switch (r.Status) {
    case TEventResult::Stale:
      return reload();
    case TEventResult::BadRequest:
      return ErrorAnswer(async, 400, r.Error);
    case TEventResult::Refused:
      return ErrorAnswer(async, 403, r.Error);
    case TEventResult::Done:
      break;
  }
  if (!async) {
    if (!r.Alert.empty()) app.ShowMessage(r.Alert);
    return TResponse::Redirect("/");
  }
  nlohmann::json j = nlohmann::json::object();
  if (r.Reload) {
    j["reload"] = true;
  } else {
    j["title"] = r.Title;
    nlohmann::json updates = nlohmann::json::array();
    for (auto& [id, html] : r.Updates) updates.push_back({{"id", id}, {"html", html}});
    j["updates"] = std::move(updates);
  }
  if (!r.Alert.empty()) j["alert"] = r.Alert;
  return JsonAnswer(200, j);
}

}  // namespace web
