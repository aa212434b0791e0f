// SPDX-License-Identifier: MIT
// The web server's life cycle and the routes it serves; the work is in the units it composes:
// the session table, the page requests, the static files and the HTTP layer.
#include "platform/web/Server.h"

#include <malloc.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/components/Cores.h"
#include "platform/components/TextUtils.h"

#include "platform/web/Application.h"
#include "platform/web/DatabaseHealth.h"
#include "platform/web/ForwardedClient.h"
#include "platform/web/InternalFiles.h"
#include "platform/web/PageRequests.h"
#include "platform/web/Router.h"
#include "platform/web/Replies.h"
#include "platform/web/ServerController.h"
#include "platform/web/ServerLog.h"
#include "platform/web/SessionTable.h"
#include "platform/web/StaticFiles.h"

namespace web {

using http::TRequest;
using http::TResponse;

namespace {

// What a handler reads of the request and adds to its answer beyond the page: cookies of its
// own (the client itself travels with the session, TIWApplication::Client).
struct TRequestInfo {
  const TRequest* Request = nullptr;
  std::vector<std::string> SetCookies;  // Set-Cookie values for the answer
};
thread_local TRequestInfo tRequest;

std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ','))
    if (!cmp::Trim(item).empty()) out.push_back(cmp::Trim(item));
  return out;
}

struct TProxies {
  std::vector<std::string> Trusted;  // canonical
  TForwardedHeader Header = TForwardedHeader::XForwardedFor;
};

// Forwarded headers are anyone's to write; only a proxy we were told to trust is believed.
TClientInfo InfoOf(const TRequest& req, const TProxies& proxies) {
  TForwardedClient c = ForwardedClient(req, proxies.Trusted, proxies.Header);
  return {std::move(c.Address), c.Secure};
}

}  // namespace

const std::string& RequestClientAddress() {
  static const std::string none;
  TIWApplication* app = WebApplication();
  return app ? app->Client().Address : none;
}
bool RequestIsSecure() {
  TIWApplication* app = WebApplication();
  return app && app->Client().Secure;
}

std::string RequestCookie(std::string_view name) {
  return tRequest.Request ? tRequest.Request->Cookie(name) : std::string();
}

std::string RequestHost() {
  return tRequest.Request ? std::string(tRequest.Request->Header("Host")) : std::string();
}

void SetResponseCookie(std::string_view name, std::string_view value, int64_t maxAgeSeconds) {
  if (!tRequest.Request) return;
  tRequest.SetCookies.push_back(std::string(name) + "=" + std::string(value) +
                                "; Path=/; Max-Age=" + std::to_string(maxAgeSeconds) +
                                "; HttpOnly; SameSite=Strict" +
                                (RequestIsSecure() ? "; Secure" : ""));
}

struct TIWServer::Impl {
  TIWServerControllerBase& controller;
  std::optional<const cmp::TClassInfo*> mainFormClass;
  std::chrono::milliseconds timeout{0};
  http::TServerOptions httpOptions;
  TProxies proxies;

  // Made by Start; the HTTP server goes first on the way down, so no request outlives what
  // it uses.
  TSessionTable sessions;
  TSessionReaper reaper;
  std::unique_ptr<TPageRequests> pages;
  std::unique_ptr<TStaticFiles> files;
  std::unique_ptr<TDatabaseHealth> health;
  TRouter router;
  // HTTP and, with SSLOptions.Port set, HTTPS: one pool of workers and one session table.
  std::unique_ptr<http::TServer> http;

  explicit Impl(TIWServerControllerBase& c) : controller(c) {}
};

TIWServer::TIWServer(TIWServerControllerBase& controller)
    : FImpl(std::make_unique<Impl>(controller)) {
  // The browser runtime, embedded at build time.
  gInternalFiles.Add("ks.js", "/$/ks.js");
  gInternalFiles.Add("ks.css", "/$/ks.css");
  gInternalFiles.Add("ks-sans.ttf", "/$/ks-sans.ttf");
  gInternalFiles.Add("ks-sans-bold.ttf", "/$/ks-sans-bold.ttf");
  // The font's licence asks that its text travel with it.
  gInternalFiles.Add("ks-sans-OFL.txt", "/$/ks-sans-OFL.txt");
  // Browsers ask for it on every page; a 404 there fills logs and consoles.
  gInternalFiles.Add("ks-favicon.ico", "/favicon.ico");
  FImpl->timeout = std::chrono::minutes(controller.GetSessionTimeout());
  // A few I/O threads suffice. Workers: measured here, half the cores serve more pages than
  // as many as the cores (fewer threads contend less); handlers block on databases, so there
  // are never fewer than four.
  unsigned hw = cmp::UsableCores();
  FImpl->httpOptions.WorkerThreads = static_cast<int>(std::clamp(hw / 2, 4u, 32u));
  FImpl->httpOptions.IoThreads = static_cast<int>(std::clamp(hw / 4, 1u, 4u));
}

TIWServer::~TIWServer() { Stop(); }

void TIWServer::SetMainFormClass(const cmp::TClassInfo* cls) { FImpl->mainFormClass = cls; }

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
  if (s.controller.GetWorkerThreads() > 0)
    o.WorkerThreads = static_cast<int>(s.controller.GetWorkerThreads());

  s.proxies.Trusted = CanonicalAddresses(SplitList(s.controller.GetTrustedProxies()));
  if (!ParseForwardedHeader(s.controller.GetForwardedHeader(), s.proxies.Header))
    throw std::runtime_error("Unknown forwarding header \"" + s.controller.GetForwardedHeader() +
                             "\" (X-Forwarded-For or Forwarded)");
  o.MaxConnections = static_cast<size_t>(std::max<int64_t>(0, s.controller.GetMaxConnections()));
  o.MaxConnectionsPerAddress =
      static_cast<size_t>(std::max<int64_t>(0, s.controller.GetMaxConnectionsPerAddress()));
  o.UncappedAddresses = s.proxies.Trusted;
  for (const std::string& a : s.proxies.Trusted)
    if (a.find(':') == std::string::npos) o.UncappedAddresses.push_back("::ffff:" + a);
  log::SetAccessEnabled(s.controller.GetLog() != loNone);

  TPageOptions pageOptions;
  pageOptions.MainFormClass = s.mainFormClass;
  pageOptions.MaxRequestsPerSession = std::max(2, o.WorkerThreads / 2);
  s.pages = std::make_unique<TPageRequests>(s.controller, s.sessions, pageOptions);
  s.files = std::make_unique<TStaticFiles>(s.controller);
  s.router = TRouter();
  auto page = [&s](const TRequest& r) { return s.pages->Get(r, InfoOf(r, s.proxies)); };
  auto file = [&s](const TRequest& r) { return s.files->Serve(r); };
  s.router.Add("GET", "/", page);
  s.router.Add("HEAD", "/", page);
  s.router.Add("POST", "/", [&s](const TRequest& r) {
    TResponse answer = s.pages->Post(r, InfoOf(r, s.proxies));
    // A large post's decoding leaves many small free blocks in this worker's arena, which the
    // allocator keeps unless asked.
    if (r.Body.size() >= 64 * 1024) malloc_trim(0);
    return answer;
  });
  s.health = std::make_unique<TDatabaseHealth>(s.controller.GetHealthDatabases());
  auto health = [&s](const TRequest&) {
    const char* trouble = s.pages->Draining()         ? "draining\n"
                          : !s.health->Reachable() ? "database unreachable\n"
                                                   : nullptr;
    TResponse r = TResponse::Text(trouble ? 503 : 200, trouble ? trouble : "ok\n");
    r.Headers.emplace_back("Cache-Control", "no-store");
    return r;
  };
  s.router.Add("GET", kHealthPath, health);
  s.router.Add("HEAD", kHealthPath, health);
  auto alive = [](const TRequest&) {
    TResponse r = TResponse::Text(200, "alive\n");
    r.Headers.emplace_back("Cache-Control", "no-store");
    return r;
  };
  s.router.Add("GET", kAlivePath, alive);
  s.router.Add("HEAD", kAlivePath, alive);
  for (const auto& route : s.controller.HostRoutes()) {
    if (route.InSession) {
      auto handler = route.InSession;
      s.router.Add(route.Method, route.Path, [&s, handler](const TRequest& r) {
        return s.pages->InSession(r, InfoOf(r, s.proxies), handler);
      });
    } else {
      s.router.Add(route.Method, route.Path, route.Plain);
    }
  }
  s.router.AddPrefix("GET", "/", file);
  s.router.AddPrefix("HEAD", "/", file);

  auto handler = [this](const TRequest& r) { return Handle(r); };
  // The HTTP layer's own refusals go to the access log in the same form.
  o.OwnAnswerLog = [&s](const TRequest& r, const TResponse& a, std::chrono::microseconds took) {
    log::Access(InfoOf(r, s.proxies).Address, r.Method.empty() ? "-" : r.Method,
                r.Path.empty() ? "-" : r.Path, a.Status, a.Body.size(), took,
                std::string(r.Header("referer")), std::string(r.Header("user-agent")));
  };
  TIWSSLOptions& ssl = *s.controller.GetSSLOptions();
  if (ssl.GetPort() < 0 || ssl.GetPort() > 65535)
    throw std::runtime_error("Invalid SSL port " + std::to_string(ssl.GetPort()));
  if (ssl.GetPort() > 0) {
    o.TlsPort = static_cast<uint16_t>(ssl.GetPort());
    o.CertificateFile = ssl.GetCertificateFile();
    o.KeyFile = ssl.GetKeyFile();
    if (o.CertificateFile.empty() || o.KeyFile.empty())
      throw std::runtime_error("HTTPS on port " + std::to_string(o.TlsPort) +
                               " needs a certificate file and a key file");
  }
  // Published before its workers start: a request served at once asks it for the TLS port.
  s.http = std::make_unique<http::TServer>(o, handler);
  try {
    s.http->Start();
  } catch (...) {
    s.http.reset();
    throw;
  }
  s.sessions.SetFolder([&s](TSession* session) CMP_NO_THREAD_SAFETY_ANALYSIS {
    if (!s.pages) return false;
    if (!session) return s.pages->FoldPassDone(), false;
    return s.pages->Fold(*session);  // the table holds its turn
  });
  s.reaper.Start(s.sessions, s.timeout, FoldAfter());
}

uint16_t TIWServer::Port() const { return FImpl->http ? FImpl->http->Port() : 0; }

uint16_t TIWServer::SSLPort() const { return FImpl->http ? FImpl->http->TlsPort() : 0; }

void TIWServer::Stop() {
  Impl& s = *FImpl;
  if (!s.http) return;
  s.http->Stop();
  s.reaper.Stop();
  s.sessions.EndAll();
  s.http.reset();
}

void TIWServer::Drain() {
  if (FImpl->pages) FImpl->pages->SetDraining(true);
}

bool TIWServer::Draining() const { return FImpl->pages && FImpl->pages->Draining(); }

size_t TIWServer::SessionCount() const { return FImpl->sessions.Size(); }

void TIWServer::EndIdleSessions() { FImpl->sessions.EndIdle(FImpl->timeout, FoldAfter()); }

std::chrono::milliseconds TIWServer::FoldAfter() const {
  return std::chrono::milliseconds(FImpl->controller.GetFoldAfter());
}

void TIWServer::EndIdleSessions(std::chrono::milliseconds renderingsLife) {
  FImpl->sessions.EndIdle(FImpl->timeout, renderingsLife);
}

TResponse TIWServer::PlainRequestWhileSecure(const TRequest& req) {
  if (FImpl->controller.GetSSLOptions()->GetNonSSLRequest() == nsBlock) {
    TResponse r = ErrorPage(403, "This server answers only over HTTPS.");
    r.Close = true;
    return r;
  }
  // The host the browser asked for, when it is a plain name or address; else ours.
  std::string host(req.Header("Host"));
  if (!host.empty() && host.front() == '[') {
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  bool plain = !host.empty() && host.find_first_not_of(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-[]:") == std::string::npos;
  if (!plain) {
    host = FImpl->controller.GetBindAddress();
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
  }
  std::string target = req.Target.empty() || req.Target.front() != '/' ? "/" : req.Target;
  TResponse r = TResponse::Redirect("https://" + host + ":" + std::to_string(SSLPort()) + target);
  r.Status = 301;
  return r;
}

TResponse TIWServer::Handle(const TRequest& req) {
  auto begin = std::chrono::steady_clock::now();
  const TClientInfo client = InfoOf(req, FImpl->proxies);
  tRequest = TRequestInfo{&req, {}};
  TResponse r;
  try {
    if (!client.Secure && SSLPort() != 0 && FImpl->controller.GetSSLOptions()->GetNonSSLRequest() != nsAccept)
      r = PlainRequestWhileSecure(req);
    else
      r = FImpl->router.Route(req);
  } catch (const std::exception& e) {
    log::Error(req.Method + " " + req.Path + " from " + client.Address + ": " + e.what(), e.what());
    r = ErrorPage(500, "The server could not answer this request.");
  }
  for (std::string& c : tRequest.SetCookies) r.Headers.emplace_back("Set-Cookie", std::move(c));
  int64_t hsts = FImpl->controller.GetSSLOptions()->GetHSTSMaxAge();
  if (client.Secure && hsts > 0)
    r.Headers.emplace_back("Strict-Transport-Security", "max-age=" + std::to_string(hsts));
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - begin);
  // A proxy asks for health every second or so; only an unhealthy answer is worth a line.
  if (r.Status != 200 || (req.Path != kHealthPath && req.Path != kAlivePath))
    log::Access(client.Address, req.Method, req.Path, r.Status, r.Body.size(), took,
                std::string(req.Header("referer")), std::string(req.Header("user-agent")));
  tRequest = TRequestInfo();  // the request it points at goes with this call
  return r;
}

}  // namespace web
