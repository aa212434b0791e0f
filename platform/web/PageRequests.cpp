// SPDX-License-Identifier: MIT
#include "platform/web/PageRequests.h"

#include <nlohmann/json.hpp>

#include "platform/data/Errors.h"
#include "platform/web/AppForm.h"
#include "platform/web/Html.h"
#include "platform/web/Application.h"
#include "platform/web/LiveSessions.h"
#include "platform/web/Post.h"
#include "platform/web/Random.h"
#include "platform/web/Replies.h"
#include "platform/web/Server.h"
#include "platform/web/ServerController.h"
#include "platform/web/ServerLog.h"
#include "platform/web/SessionTable.h"
#include "platform/components/TextUtils.h"

namespace web {

using http::TRequest;
using http::TResponse;

namespace {

bool IsAsyncPost(const TRequest& req) { return req.Header(wire::kHeaderAsync) == "1"; }

bool IsOutage(const std::exception& e) {
  auto* d = dynamic_cast<const cmp::EDatabaseError*>(&e);
  return d && db::IsOutage(*d);
}

// A session that cannot start or render: a database that cannot serve at the moment is a
// short outage, which the browser sits out by asking again; anything else is the server's
// misconfiguration. The detail (hosts, tables, files, SQL) is for the operator's log, once per
// distinct error however many visitors meet it, not for the browser.
TResponse ConfigurationError(const char* when, const TClientInfo& client, const std::exception& e) {
  log::Error(std::string(when) + " (client " + client.Address + "): " + e.what(), e.what());
  if (IsOutage(e)) {
    TResponse r = ErrorPage(503, TPageRequests::kUnavailableNotice);
    r.Headers.emplace_back("Retry-After", "5");
    r.Headers.emplace_back("Refresh", "5");
    return r;
  }
  return ErrorPage(500,
                   "The application is not available because of a server configuration error. "
                   "The server's log says more.");
}

// A browser names the page a post comes from; one of another site (or an opaque "null") is
// forged, whatever token it carries. Clients that send no Origin are judged by the token alone.
bool ForeignOrigin(const TRequest& req) {
  std::string_view origin = req.Header("Origin");
  if (origin.empty()) return false;
  std::string_view host = req.Header("Host");
  if (host.empty()) return true;
  for (std::string_view scheme : {"http://", "https://"})
    if (origin.size() == scheme.size() + host.size() && origin.starts_with(scheme) &&
        cmp::SameText(origin.substr(scheme.size()), host))
      return false;
  return true;
}

TIWAppForm* CreateMainForm(const TPageOptions& options) {
  const cmp::TClassInfo* cls = options.MainFormClass ? *options.MainFormClass : MainFormClass();
  if (!cls) throw cmp::Exception("No main form class is set");
  TIWAppForm* form = dynamic_cast<TIWAppForm*>(cls->CreateComponent(nullptr));
  if (!form) throw cmp::Exception(cls->Name + " is not a web form class");
  form->Show();
  return form;
}

// Makes the session's forms: the host's OnNewSession, else the main form class.
void BuildSession(TSession& s, TIWServerControllerBase& controller, const TPageOptions& options)
    CMP_REQUIRES(s.Turn) {
  TSessionScope scope(&s.App);
  try {
    TIWAppForm* main = nullptr;
    if (auto ev = controller.GetOnNewSession()) ev(&s.App, main);
    if (main)
      main->Show();
    else
      CreateMainForm(options);
  } catch (...) {
    EndSession(s);
    throw;
  }
  s.NeedsBuild = false;
  if (auto folded = std::move(s.Folded)) {
    TIWAppForm* active = s.App.ActiveForm();
    // Only a changed form file (a new build of the program) can tell them apart.
    if (!active || s.App.Forms().size() != 1 || !folded->Unfold(*active))
      log::Error("A folded session of " + folded->FormClass()->Name + " came back to another form");
    return;
  }
  if (!s.FirstToken.empty()) {
    if (TIWAppForm* active = s.App.ActiveForm()) active->AdoptToken(std::move(s.FirstToken));
    std::string().swap(s.FirstToken);
    // The first page was the first that its session rendered.
    s.App.AdoptPageVersion(TIWApplication::kFirstPageVersion);
  }
}

void AddSessionCookie(TResponse& r, const std::string& id, const TClientInfo& client) {
  r.Headers.emplace_back("Set-Cookie", std::string(TIWServer::kSessionCookie) + "=" + id +
                                           "; Path=/; HttpOnly; SameSite=Strict" +
                                           (client.Secure ? "; Secure" : ""));
}

void AddCookie(TResponse& r, std::string_view name, std::string_view value, bool expire,
               const TClientInfo& client) {
  r.Headers.emplace_back("Set-Cookie", std::string(name) + "=" + std::string(value) +
                                           "; Path=/; HttpOnly; SameSite=Strict" +
                                           (expire ? "; Max-Age=0" : "") +
                                           (client.Secure ? "; Secure" : ""));
}

// The browser brings a session (or the mark of one) that the server does not know.
bool HadSession(const TRequest& req) {
  return !req.Cookie(TIWServer::kSessionCookie).empty() ||
         !req.Cookie(TPageRequests::kEndedCookie).empty();
}

// sessions: where a renewal asked for while rendering is made (null: a first page, whose id is
// new anyway).
TResponse ServePage(TSession& s, bool fresh, const TPageOptions& options, TSessionTable* sessions)
    CMP_REQUIRES(s.Turn) {
  TSessionScope scope(&s.App);
  if (!s.App.ActiveForm()) CreateMainForm(options);
  TResponse r;
  const std::string alert = s.App.PendingAlert(), notice = s.App.PendingNotice();
  r.Body = s.App.RenderActivePage();
  if (sessions && s.App.RenewIdRequested()) {
    // Who is logged in changed before the page was made (a login ended by the tables): the
    // page goes out again with the new id and the new token, saying what the first one said.
    sessions->Renew(s);
    s.App.ShowMessage(alert);
    s.App.ShowNotice(notice);
    r.Body = s.App.RenderActivePage();
    fresh = true;
  }
  s.App.FreeReleasedForms();
  AddPageHeaders(r);
  if (fresh) AddSessionCookie(r, s.Id, s.App.Client());
  return r;
}

// {id, items: [{set: name, html}, {add: parent or null, html}, {del: name}], scroll?}
nlohmann::json ItemUpdateJson(const TItemUpdate& u) {
  nlohmann::json ops = nlohmann::json::array();
  for (const TItemOp& op : u.Ops) {
    nlohmann::json o = nlohmann::json::object();
    switch (op.Kind) {
      case TItemOp::Set: o[wire::kItemSet] = op.Item; break;
      case TItemOp::Del: o[wire::kItemDel] = op.Item; break;
      case TItemOp::Add:
        o[wire::kItemAdd] = op.Parent ? nlohmann::json(*op.Parent) : nlohmann::json(nullptr);
        break;
    }
    if (op.Kind != TItemOp::Del) o[wire::kAnswerHtml] = op.Html;
    ops.push_back(std::move(o));
  }
  nlohmann::json j = {{wire::kAnswerId, u.Id}, {wire::kAnswerItems, std::move(ops)}};
  if (u.Scroll) j[wire::kAnswerScroll] = *u.Scroll;
  return j;
}

// A logged-in session an administrator ended (here or on another server) ends now.
bool EndedByAdministrator(TSession& s, TSessionTable& sessions) CMP_REQUIRES(s.Turn) {
  if (s.App.LiveKey().empty() || TLiveSessions::Shared().Touch(s.App.LiveKey())) return false;
  EndSession(s);
  sessions.Forget(s);
  return true;
}

}  // namespace

void TPageRequests::FoldPassDone() {
  cmp::TMutexLock lock(FFoldMu);
  DropFoldFresh();
}

bool TPageRequests::Fold(TSession& s) {
  if (s.Ended || s.NeedsBuild || !s.App.CanFold()) return false;
  TIWAppForm* now = s.App.ActiveForm();
  std::string state, key;
  {
    TSessionScope scope(&s.App);
    state = now->FoldState();
    key = now->FoldKey();
  }
  std::unique_ptr<TFoldedForm> folded;
  {
    cmp::TMutexLock lock(FFoldMu);
    // A pass of the reaper folds many sessions of one main form: they are compared with one
    // fresh session per FoldKey (the user, not each browser's login), made again after a
    // second so that it follows the databases. Each folded session keeps its own state.
    auto made = std::chrono::steady_clock::now();
    if (made - FFoldFreshMade > kFoldFreshLife || FFoldFresh.size() >= kFoldFreshMax) DropFoldFresh();
    if (FFoldFresh.empty()) FFoldFreshMade = made;
    auto& slot = FFoldFresh[key];
    const bool built = slot != nullptr;
    if (!slot) slot = std::make_unique<TSession>(s.Id, s.Address);
    TSession& fresh = *slot;
    cmp::TMutexLock turn(fresh.Turn);
    if (!built && !fresh.Ended && fresh.App.Forms().empty()) {
      fresh.App.SetClient(s.App.Client());
      try {
        BuildSession(fresh, FController, FOptions);
        TIWAppForm* form = fresh.App.ActiveForm();
        if (form && !state.empty()) {
          TSessionScope scope(&fresh.App);
          form->UnfoldState(state);
          // What it could not take up (a user disabled meanwhile) cannot be folded into it.
          if (form->FoldState() != state || form->FoldKey() != key) EndSession(fresh);
        }
      } catch (const std::exception&) {
        // A database that cannot serve now: the session stays as it is.
        if (!fresh.Ended) EndSession(fresh);
      }
    }
    TIWAppForm* form = fresh.Ended ? nullptr : fresh.App.ActiveForm();
    if (form && fresh.App.Forms().size() == 1 && fresh.App.CanFold() &&
        &form->ClassInfo() == &now->ClassInfo())
      folded = TFoldedForm::Fold(*now, *form, state);
  }
  if (!folded) return false;
  s.App.FreeForms(true);
  if (!s.App.LiveKey().empty()) TLiveSessions::Shared().Compact(s.App.LiveKey());
  s.Folded = std::move(folded);
  s.NeedsBuild = true;
  return true;
}

void TPageRequests::DropFoldFresh() {
  for (auto& [state, fresh] : FFoldFresh) {
    cmp::TMutexLock turn(fresh->Turn);
    if (!fresh->Ended) EndSession(*fresh);
  }
  FFoldFresh.clear();
}

TPageRequests::~TPageRequests() {
  cmp::TMutexLock lock(FFoldMu);
  DropFoldFresh();
}

TPageRequests::TPageRequests(TIWServerControllerBase& controller, TSessionTable& sessions,
                             TPageOptions options)
    : FController(controller), FSessions(sessions), FOptions(std::move(options)) {}

TResponse TPageRequests::Get(const TRequest& req, const TClientInfo& client) {
  auto s = FSessions.Find(req.Cookie(TIWServer::kSessionCookie));
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!s) return FirstPage(req, client, HadSession(req));
    TSessionSlot slot(*s, FOptions.MaxRequestsPerSession);
    if (!slot.Admitted()) return TooManyRequests(false);
    cmp::TMutexLock turn(s->Turn);
    if (s->Ended) {  // ended while this request waited
      s.reset();
      continue;
    }
    if (EndedByAdministrator(*s, FSessions)) return FirstPage(req, client, true);
    s->App.Touch();
    s->App.SetClient(client);
    try {
      if (s->NeedsBuild) BuildSession(*s, FController, FOptions);
      return ServePage(*s, false, FOptions, &FSessions);
    } catch (const std::exception& e) {
      if (s->Ended) FSessions.Forget(*s);
      return ConfigurationError("The page could not be made", client, e);
    }
  }
  return ErrorPage(503, "The session could not be started");
}

TResponse TPageRequests::FirstPage(const TRequest& req, const TClientInfo& client, bool ended) {
  if (FDraining) {
    // Until the proxy has seen the health address fail it may still send newcomers here; the
    // browser asks again by itself, and the proxy then sends it elsewhere.
    TResponse r = ErrorPage(503, "This server is shutting down; the page loads again in a moment");
    r.Headers.emplace_back("Retry-After", "1");
    r.Headers.emplace_back("Refresh", "1");
    return r;
  }
  switch (FSessions.Reserve(client.Address, FController.GetMaxSessions(),
                            FController.GetMaxSessionsPerAddress(),
                            FController.SessionMemoryBudget())) {
    case TSessionTable::Full:
      return ErrorPage(503, "The server has too many sessions; try again later");
    case TSessionTable::AddressFull:
      return ErrorPage(429, "Too many new sessions from your address; try again later");
    case TSessionTable::Admitted:
      break;
  }
  // Rendered by a session that ends with this request: only the id and the token are kept.
  TSession s(RandomHex(16), client.Address);
  cmp::TMutexLock turn(s.Turn);
  s.App.SetClient(client);
  try {
    BuildSession(s, FController, FOptions);
    if (ended) s.App.ShowMessage(kSessionEndedNotice);
    TResponse r = ServePage(s, true, FOptions, nullptr);
    if (!req.Cookie(kEndedCookie).empty()) AddCookie(r, kEndedCookie, "", true, client);
    TIWAppForm* active = s.App.ActiveForm();
    std::string token = active ? active->Token() : std::string();
    EndSession(s);
    if (token.empty()) {
      FSessions.Release(client.Address);
      return ErrorPage(500, "The session has no form to show");
    }
    FSessions.AddFirstPage(s.Id, token, client.Address);
    return r;
  } catch (const std::exception& e) {
    if (!s.Ended) EndSession(s);
    FSessions.Release(client.Address);
    return ConfigurationError("A new session could not start", client, e);
  }
}

namespace {

// The answer to a full post that sends the browser to another site. A redirect would count as
// the post's target, which the page's form-action 'self' forbids; a page of ours moving on
// does not.
TResponse Away(const std::string& gotoUrl) {
  TResponse away;
  const std::string url = HtmlEscape(gotoUrl);
  away.Body = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta "
              "http-equiv=\"refresh\" content=\"0;url=" + url + "\"><title>Redirecting</title>"
              "</head><body><p><a href=\"" + url + "\">Continue</a></p></body></html>";
  AddPageHeaders(away);
  return away;
}

}  // namespace

TResponse TPageRequests::Post(const TRequest& req, const TClientInfo& client) {
  bool async = IsAsyncPost(req);
  auto reload = [&] {
    return async ? JsonAnswer(200, {{wire::kAnswerReload, true}}) : TResponse::Redirect("/");
  };
  if (ForeignOrigin(req)) return ErrorAnswer(async, 403, "Posts from another site are refused");
  // No live session: the next page starts a fresh one. A post from a page of a session that
  // ended did nothing, which that page must say.
  auto ended = [&] {
    TResponse answer = reload();
    TPostedEvent ev;
    std::string error;
    if (!req.Cookie(TIWServer::kSessionCookie).empty() ||
        (DecodePost(req.Body, ev, error) && !ev.Token.empty()))
      AddCookie(answer, kEndedCookie, "1", false, client);
    return answer;
  };
  auto s = FSessions.Find(req.Cookie(TIWServer::kSessionCookie));
  if (!s) return ended();
  TSessionSlot slot(*s, FOptions.MaxRequestsPerSession);
  if (!slot.Admitted()) return TooManyRequests(async);
  cmp::TMutexLock turn(s->Turn);
  if (s->Ended || EndedByAdministrator(*s, FSessions)) return ended();
  TIWApplication& app = s->App;
  app.Touch();
  app.SetClient(client);
  if (s->NeedsBuild) {
    try {
      BuildSession(*s, FController, FOptions);
    } catch (const std::exception& e) {
      FSessions.Forget(*s);
      if (async && IsOutage(e)) {
        ConfigurationError("A session could not start", client, e);  // logs it
        return ErrorAnswer(true, 503, kUnavailableNotice);
      }
      return async ? ErrorAnswer(true, 500, "The application is not available because of a "
                                            "server configuration error.")
                   : ConfigurationError("A session could not start", client, e);
    }
  }
  TSessionScope scope(&app);

  TPostedEvent ev;
  std::string error;
  TPostRefusal why = TPostRefusal::Malformed;
  if (!DecodePost(req.Body, ev, error, &why))
    return ErrorAnswer(async, why == TPostRefusal::TooManyFields ? 413 : 400, error);
  ev.Async = async;
  TEventResult r = app.Dispatch(ev);
  app.FreeReleasedForms();
  if (app.Terminated()) {
    EndSession(*s);
    FSessions.Forget(*s);
    // Ended on purpose: the next page is a plain fresh one.
    TResponse answer = reload();
    AddCookie(answer, TIWServer::kSessionCookie, "", true, client);
    return answer;
  }
  if (app.RenewIdRequested()) {
    // Every token changed with the id: the browser must load the page again to post.
    std::string id = FSessions.Renew(*s);
    if (!r.Alert.empty()) app.ShowMessage(r.Alert);
    // A logout that goes on to another site (the identity provider's) renews the id too.
    const std::string gotoUrl = app.TakeGotoURL();
    TResponse answer = !async && !gotoUrl.empty() ? Away(gotoUrl) : reload();
    AddSessionCookie(answer, id, client);
    return answer;
  }
  switch (r.Status) {
    case TEventResult::Stale:
    case TEventResult::Refused:
      // A page older than the session's state (another tab, a control a policy has hidden
      // since): nothing ran; the browser loads the current page (which says so when stale).
      return reload();
    case TEventResult::BadRequest:
      return ErrorAnswer(async, 400, r.Error);
    case TEventResult::TooLarge:
      return ErrorAnswer(async, 413, r.Error);
    case TEventResult::Done:
      break;
  }
  const std::string gotoUrl = app.TakeGotoURL();
  if (!async) {
    if (!r.Alert.empty()) app.ShowMessage(r.Alert);
    return gotoUrl.empty() ? TResponse::Redirect("/") : Away(gotoUrl);
  }
  nlohmann::json j = nlohmann::json::object();
  if (r.Reload) {
    j[wire::kAnswerReload] = true;
  } else {
    j[wire::kAnswerTitle] = r.Title;
    nlohmann::json updates = nlohmann::json::array();
    for (auto& [id, html] : r.Updates) updates.push_back({{wire::kAnswerId, id}, {wire::kAnswerHtml, html}});
    for (const TItemUpdate& u : r.ItemUpdates) updates.push_back(ItemUpdateJson(u));
    j[wire::kAnswerUpdates] = std::move(updates);
  }
  if (!r.Alert.empty()) j[wire::kAnswerAlert] = r.Alert;
  return JsonAnswer(200, j);
}

TResponse TPageRequests::InSession(
    const TRequest& req, const TClientInfo& client,
    const std::function<TResponse(const TRequest&, TIWApplication&)>& handler) {
  if (req.Cookie(TIWServer::kSessionCookie).empty() && req.Header("Sec-Fetch-Site") == "cross-site") {
    // Sent here by another site's redirect: the browser keeps the session's SameSite=Strict
    // cookie back. A page of ours asking for the same address again brings it.
    TResponse r;
    r.Body = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta "
             "http-equiv=\"refresh\" content=\"0;url=" +
             HtmlEscape(req.Target) + "\"><title>Signing in</title></head><body></body></html>";
    r.Headers.emplace_back("Cache-Control", "no-store");
    r.Headers.emplace_back("Referrer-Policy", "no-referrer");
    return r;
  }
  auto s = FSessions.Find(req.Cookie(TIWServer::kSessionCookie));
  if (!s) return TResponse::Redirect("/");
  TSessionSlot slot(*s, FOptions.MaxRequestsPerSession);
  if (!slot.Admitted()) return TooManyRequests(false);
  cmp::TMutexLock turn(s->Turn);
  if (s->Ended || EndedByAdministrator(*s, FSessions)) return TResponse::Redirect("/");
  TIWApplication& app = s->App;
  app.Touch();
  app.SetClient(client);
  try {
    if (s->NeedsBuild) BuildSession(*s, FController, FOptions);
  } catch (const std::exception& e) {
    FSessions.Forget(*s);
    return ConfigurationError("A session could not start", client, e);
  }
  TSessionScope scope(&app);
  TResponse answer;
  try {
    answer = handler(req, app);
  } catch (const std::exception& e) {
    // As from an event: the message is shown with the page, the session lives on.
    app.ShowMessage(e.what());
    answer = TResponse::Redirect("/");
  }
  app.FreeReleasedForms();
  if (app.RenewIdRequested()) AddSessionCookie(answer, FSessions.Renew(*s), client);
  answer.Headers.emplace_back("Cache-Control", "no-store");
  return answer;
}

}  // namespace web
