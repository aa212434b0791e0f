#include "platform/web/Server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "platform/web/AppForm.h"
#include "platform/web/Application.h"
#include "platform/web/Html.h"
#include "platform/web/InternalFiles.h"
#include "platform/web/Post.h"
#include "platform/web/Random.h"
#include "platform/web/ServerController.h"
#include "platform/web/UrlCoding.h"

namespace web {

namespace fs = std::filesystem;
using http::TRequest;
using http::TResponse;

namespace {

constexpr const char* kPageCsp =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "frame-ancestors 'none'; form-action 'self'; base-uri 'none'";

void AddPageHeaders(TResponse& r) {
  r.Headers.emplace_back("Cache-Control", "no-store");
  r.Headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.Headers.emplace_back("X-Frame-Options", "DENY");
  r.Headers.emplace_back("Referrer-Policy", "same-origin");
  r.Headers.emplace_back("Content-Security-Policy", kPageCsp);
}

TResponse ErrorPage(int status, const std::string& message) {
  TResponse r;
  r.Status = status;
  r.Body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Error</title></head><body>"
           "<p>" + HtmlEscape(message) + "</p><p><a href=\"/\">Back</a></p></body></html>";
  AddPageHeaders(r);
  return r;
}

TResponse JsonAnswer(int status, const nlohmann::json& j) {
  TResponse r;
  r.Status = status;
  r.ContentType = "application/json";
  r.Body = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  r.Headers.emplace_back("Cache-Control", "no-store");
  r.Headers.emplace_back("X-Content-Type-Options", "nosniff");
  return r;
}

bool ValidSessionId(std::string_view id) {
  if (id.size() != 32) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IsAsyncPost(const TRequest& req) { return req.Header("X-KS-Async") == "1"; }

}  // namespace

struct TSession {
  explicit TSession(std::string id) : App(std::move(id)) {}
  TIWApplication App;
  bool Ended = false;  // guarded by App.Mutex()
  std::atomic<int> Requests{0};  // being served or waiting for their turn
};

// A request's turn in its session: requests of a session run one at a time, and a session
// may hold only part of the workers (running or waiting), so one client cannot occupy the
// whole pool.
class TSessionTurn {
 public:
  TSessionTurn(TSession& s, int maxPerSession) : FSession(s) {
    FAdmitted = ++s.Requests <= maxPerSession;
    if (FAdmitted) FLock = std::unique_lock(s.App.Mutex());
  }
  ~TSessionTurn() {
    if (FLock.owns_lock()) FLock.unlock();
    --FSession.Requests;
  }
  bool Admitted() const { return FAdmitted; }

 private:
  TSession& FSession;
  bool FAdmitted;
  std::unique_lock<std::mutex> FLock;
};

TResponse TooManyRequests(bool async) {
  const char* text = "Too many requests at once for this session; try again shortly";
  if (async) {
    TResponse r = JsonAnswer(503, {{"error", text}});
    r.Headers.emplace_back("Retry-After", "1");
    return r;
  }
  TResponse r = ErrorPage(503, text);
  r.Headers.emplace_back("Retry-After", "1");
  return r;
}

struct TIWServer::Impl {
  TIWServerControllerBase& controller;
  const cmp::TClassInfo* mainFormClass = nullptr;
  bool mainFormClassSet = false;
  std::chrono::milliseconds timeout{0};
  http::TServerOptions httpOptions;
  std::unique_ptr<http::TServer> http;

  mutable std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<TSession>> sessions;

  std::mutex reaperMu;
  std::condition_variable reaperCv;
  bool reaperStop = false;
  std::thread reaper;

  explicit Impl(TIWServerControllerBase& c) : controller(c) {}

  int workers = 4;  // as started
  int MaxPerSession() const { return std::max(2, workers / 2); }

  std::shared_ptr<TSession> Find(const std::string& id) {
    if (!ValidSessionId(id)) return nullptr;
    std::lock_guard lock(mu);
    auto it = sessions.find(id);
    return it == sessions.end() ? nullptr : it->second;
  }

  void Forget(const std::shared_ptr<TSession>& s) {
    std::lock_guard lock(mu);
    auto it = sessions.find(s->App.SessionID());
    if (it != sessions.end() && it->second == s) sessions.erase(it);
  }

  // Frees the session's forms and data; the caller holds its mutex.
  static void End(TSession& s) {
    s.Ended = true;
    TSessionScope scope(&s.App);
    s.App.SetData(nullptr);
    std::vector<TIWAppForm*> forms = s.App.Forms();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) delete *it;
  }

  TIWAppForm* CreateMainForm() {
    const cmp::TClassInfo* cls = mainFormClassSet ? mainFormClass : MainFormClass();
    if (!cls) throw cmp::Exception("No main form class is set");
    TIWAppForm* form = dynamic_cast<TIWAppForm*>(cls->CreateComponent(nullptr));
    if (!form) throw cmp::Exception(cls->Name + " is not a web form class");
    form->Show();
    return form;
  }

  std::shared_ptr<TSession> NewSession() {
    auto s = std::make_shared<TSession>(RandomHex(16));
    std::lock_guard slock(s->App.Mutex());
    TSessionScope scope(&s->App);
    try {
      TIWAppForm* main = nullptr;
      if (auto ev = controller.GetOnNewSession()) ev(&s->App, main);
      if (main)
        main->Show();
      else
        CreateMainForm();
    } catch (...) {
      End(*s);
      throw;
    }
    return s;
  }

  TResponse ServePage(TSession& s, bool fresh) {
    TSessionScope scope(&s.App);
    if (!s.App.ActiveForm()) CreateMainForm();
    TResponse r;
    r.Body = s.App.RenderActivePage();
    s.App.FreeReleasedForms();
    AddPageHeaders(r);
    if (fresh)
      r.Headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=" +
                                               s.App.SessionID() +
                                               "; Path=/; HttpOnly; SameSite=Strict");
    return r;
  }

  TResponse Get(const TRequest& req) {
    auto s = Find(req.Cookie(kSessionCookie));
    for (int attempt = 0; attempt < 2; ++attempt) {
      bool fresh = false;
      if (!s) {
        {
          std::lock_guard lock(mu);
          if (static_cast<int64_t>(sessions.size()) >= controller.GetMaxSessions())
            return ErrorPage(503, "The server has too many sessions; try again later");
        }
        try {
          s = NewSession();
        } catch (const std::exception& e) {
          return ErrorPage(500, e.what());
        }
        std::lock_guard lock(mu);
        sessions[s->App.SessionID()] = s;
        fresh = true;
      }
      TSessionTurn turn(*s, MaxPerSession());
      if (!turn.Admitted()) return TooManyRequests(false);
      if (s->Ended) {  // ended while this request waited
        s.reset();
        continue;
      }
      s->App.Touch();
      try {
        return ServePage(*s, fresh);
      } catch (const std::exception& e) {
        return ErrorPage(500, e.what());
      }
    }
    return ErrorPage(503, "The session could not be started");
  }

  TResponse Post(const TRequest& req) {
    bool async = IsAsyncPost(req);
    auto reload = [&] {
      return async ? JsonAnswer(200, {{"reload", true}}) : TResponse::Redirect("/");
    };
    auto s = Find(req.Cookie(kSessionCookie));
    if (!s) return reload();  // no live session: the next page starts a fresh one
    TSessionTurn turn(*s, MaxPerSession());
    if (!turn.Admitted()) return TooManyRequests(async);
    if (s->Ended) return reload();
    s->App.Touch();
    TSessionScope scope(&s->App);

    TPostedEvent ev;
    std::string error;
    if (!DecodePost(req.Body, ev, error)) {
      return async ? JsonAnswer(400, {{"error", error}}) : ErrorPage(400, error);
    }
    ev.Async = async;
    TEventResult r = s->App.Dispatch(ev);
    s->App.FreeReleasedForms();
    if (s->App.Terminated()) {
      End(*s);
      Forget(s);
      return reload();
    }
    switch (r.Status) {
      case TEventResult::Stale:
        return reload();
      case TEventResult::BadRequest:
        return async ? JsonAnswer(400, {{"error", r.Error}}) : ErrorPage(400, r.Error);
      case TEventResult::Refused:
        return async ? JsonAnswer(403, {{"error", r.Error}}) : ErrorPage(403, r.Error);
      case TEventResult::Done:
        break;
    }
    if (!async) {
      if (!r.Alert.empty()) s->App.ShowMessage(r.Alert);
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

  TResponse StaticFile(const TRequest& req) {
    if (auto f = gInternalFiles.Find(req.Path)) {
      TResponse r;
      r.ContentType = f->ContentType;
      r.Body = std::string(f->Data);
      r.Headers.emplace_back("Cache-Control",
                             "max-age=" + std::to_string(controller.GetCacheExpiry() * 60));
      r.Headers.emplace_back("X-Content-Type-Options", "nosniff");
      return r;
    }
    constexpr std::string_view kFiles = "/files/";
    if (req.Path.rfind(kFiles, 0) == 0) return WwwRoot(req.Path.substr(kFiles.size()));
    return TResponse::Text(404, "Not found");
  }

  std::string ContentPath() const {
    std::string p = controller.GetContentPath();
    return p.empty() ? ApplicationPath() + "wwwroot" : p;
  }

  TResponse WwwRoot(std::string_view encoded) {
    std::string rel;
    if (!http::UrlDecodePath(encoded, rel) || rel.empty()) return TResponse::Text(404, "Not found");
    // Plain relative names only: no "..", no hidden files, no NUL or backslash.
    std::string_view rest = rel;
    while (true) {
      size_t slash = rest.find('/');
      std::string_view seg = rest.substr(0, slash);
      if (seg.empty() || seg[0] == '.' || seg.find('\\') != std::string_view::npos ||
          seg.find('\0') != std::string_view::npos)
        return TResponse::Text(404, "Not found");
      if (slash == std::string_view::npos) break;
      rest = rest.substr(slash + 1);
    }
    std::error_code ec;
    fs::path root = fs::canonical(ContentPath(), ec);
    if (ec) return TResponse::Text(404, "Not found");
    fs::path file = fs::canonical(root / rel, ec);
    if (ec) return TResponse::Text(404, "Not found");
    auto [rootEnd, fileIt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (rootEnd != root.end() || !fs::is_regular_file(file, ec))
      return TResponse::Text(404, "Not found");
    std::ifstream in(file, std::ios::binary);
    if (!in) return TResponse::Text(404, "Not found");
    std::ostringstream ss;
    ss << in.rdbuf();
    TResponse r;
    r.ContentType = ContentTypeFor(rel);
    r.Body = ss.str();
    r.Headers.emplace_back("Cache-Control",
                           "max-age=" + std::to_string(controller.GetCacheExpiry() * 60));
    r.Headers.emplace_back("X-Content-Type-Options", "nosniff");
    return r;
  }

  void EndIdle() {
    auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<TSession>> candidates;
    {
      std::lock_guard lock(mu);
      for (auto& [id, s] : sessions) candidates.push_back(s);
    }
    for (auto& s : candidates) {
      std::unique_lock slock(s->App.Mutex(), std::try_to_lock);
      if (!slock.owns_lock()) continue;  // serving a request: not idle
      if (s->Ended || now - s->App.LastAccess() < timeout) continue;
      Forget(s);
      End(*s);
    }
  }

  void EndAll() {
    std::vector<std::shared_ptr<TSession>> all;
    {
      std::lock_guard lock(mu);
      for (auto& [id, s] : sessions) all.push_back(s);
      sessions.clear();
    }
    for (auto& s : all) {
      std::lock_guard slock(s->App.Mutex());
      if (!s->Ended) End(*s);
    }
  }
};

TIWServer::TIWServer(TIWServerControllerBase& controller)
    : FImpl(std::make_unique<Impl>(controller)) {
  // The browser runtime, embedded at build time.
  gInternalFiles.Add("ks.js", "/$/ks.js");
  gInternalFiles.Add("ks.css", "/$/ks.css");
  FImpl->timeout = std::chrono::minutes(controller.GetSessionTimeout());
  // A few I/O threads suffice. Workers: measured here, half the cores serve more pages than
  // as many as the cores (fewer threads contend less); handlers block on databases, so there
  // are never fewer than four.
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  FImpl->httpOptions.WorkerThreads = static_cast<int>(std::clamp(hw / 2, 4u, 32u));
  FImpl->httpOptions.IoThreads = static_cast<int>(std::clamp(hw / 4, 1u, 4u));
}

TIWServer::~TIWServer() { Stop(); }

void TIWServer::SetMainFormClass(const cmp::TClassInfo* cls) {
  FImpl->mainFormClass = cls;
  FImpl->mainFormClassSet = true;
}

void TIWServer::SetSessionTimeout(std::chrono::milliseconds timeout) { FImpl->timeout = timeout; }

http::TServerOptions& TIWServer::HttpOptions() { return FImpl->httpOptions; }

void TIWServer::Start() {
  Impl& s = *FImpl;
  if (s.http) return;
  http::TServerOptions o = s.httpOptions;
  o.Address = s.controller.GetBindAddress();
  if (s.controller.GetPort() < 0 || s.controller.GetPort() > 65535)
    throw std::runtime_error("Invalid port " + std::to_string(s.controller.GetPort()));
  o.Port = static_cast<uint16_t>(s.controller.GetPort());
  if (s.controller.GetWorkerThreads() > 0) o.WorkerThreads = static_cast<int>(s.controller.GetWorkerThreads());
  s.workers = o.WorkerThreads;
  auto server = std::make_unique<http::TServer>(o, [this](const TRequest& r) { return Handle(r); });
  server->Start();
  s.http = std::move(server);
  s.reaperStop = false;
  s.reaper = std::thread([&s] {
    auto every = std::clamp<std::chrono::milliseconds>(s.timeout / 4, std::chrono::milliseconds(20),
                                                       std::chrono::milliseconds(5000));
    std::unique_lock lock(s.reaperMu);
    while (!s.reaperStop) {
      s.reaperCv.wait_for(lock, every);
      if (s.reaperStop) break;
      lock.unlock();
      s.EndIdle();
      lock.lock();
    }
  });
}

uint16_t TIWServer::Port() const { return FImpl->http ? FImpl->http->Port() : 0; }

void TIWServer::Stop() {
  Impl& s = *FImpl;
  if (!s.http) return;
  s.http->Stop();
  {
    std::lock_guard lock(s.reaperMu);
    s.reaperStop = true;
  }
  s.reaperCv.notify_all();
  if (s.reaper.joinable()) s.reaper.join();
  s.EndAll();
  s.http.reset();
}

size_t TIWServer::SessionCount() const {
  std::lock_guard lock(FImpl->mu);
  return FImpl->sessions.size();
}

void TIWServer::EndIdleSessions() { FImpl->EndIdle(); }

TResponse TIWServer::Handle(const TRequest& req) {
  bool get = req.Method == "GET" || req.Method == "HEAD";
  if (req.Path == "/") {
    if (get) return FImpl->Get(req);
    if (req.Method == "POST") return FImpl->Post(req);
  } else if (get) {
    return FImpl->StaticFile(req);
  }
  TResponse r = TResponse::Text(405, "Method not allowed");
  r.Headers.emplace_back("Allow", req.Path == "/" ? "GET, HEAD, POST" : "GET, HEAD");
  return r;
}

}  // namespace web
