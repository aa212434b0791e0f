// The web server's life cycle and the routes it serves; the work is in the units it composes:
// the session table, the page requests, the static files and the HTTP layer.
#include "platform/web/Server.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "platform/web/InternalFiles.h"
#include "platform/web/PageRequests.h"
#include "platform/web/Router.h"
#include "platform/web/ServerController.h"
#include "platform/web/SessionTable.h"
#include "platform/web/StaticFiles.h"

namespace web {

using http::TRequest;
using http::TResponse;

struct TIWServer::Impl {
  TIWServerControllerBase& controller;
  std::optional<const cmp::TClassInfo*> mainFormClass;
  std::chrono::milliseconds timeout{0};
  http::TServerOptions httpOptions;

  // Made by Start; the HTTP server goes first on the way down, so no request outlives what
  // it uses.
  TSessionTable sessions;
  TSessionReaper reaper;
  std::unique_ptr<TPageRequests> pages;
  std::unique_ptr<TStaticFiles> files;
  TRouter router;
  std::unique_ptr<http::TServer> http;

  explicit Impl(TIWServerControllerBase& c) : controller(c) {}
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

  TPageOptions pageOptions;
  pageOptions.MainFormClass = s.mainFormClass;
  pageOptions.MaxRequestsPerSession = std::max(2, o.WorkerThreads / 2);
  s.pages = std::make_unique<TPageRequests>(s.controller, s.sessions, pageOptions);
  s.files = std::make_unique<TStaticFiles>(s.controller);
  s.router = TRouter();
  auto page = [&s](const TRequest& r) { return s.pages->Get(r); };
  auto file = [&s](const TRequest& r) { return s.files->Serve(r); };
  s.router.Add("GET", "/", page);
  s.router.Add("HEAD", "/", page);
  s.router.Add("POST", "/", [&s](const TRequest& r) { return s.pages->Post(r); });
  s.router.AddPrefix("GET", "/", file);
  s.router.AddPrefix("HEAD", "/", file);

  auto server = std::make_unique<http::TServer>(o, [this](const TRequest& r) { return Handle(r); });
  server->Start();
  s.http = std::move(server);
  s.reaper.Start(s.sessions, s.timeout);
}

uint16_t TIWServer::Port() const { return FImpl->http ? FImpl->http->Port() : 0; }

void TIWServer::Stop() {
  Impl& s = *FImpl;
  if (!s.http) return;
  s.http->Stop();
  s.reaper.Stop();
  s.sessions.EndAll();
  s.http.reset();
}

size_t TIWServer::SessionCount() const { return FImpl->sessions.Size(); }

void TIWServer::EndIdleSessions() { FImpl->sessions.EndIdle(FImpl->timeout); }

TResponse TIWServer::Handle(const TRequest& req) { return FImpl->router.Route(req); }

}  // namespace web
