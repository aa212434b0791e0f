// SPDX-License-Identifier: MIT
#pragma once
// TIWServer: the web application server. It answers HTTP requests with the pages of the
// sessions' active forms, runs their posted events, and serves internal files and the wwwroot
// folder. Settings come from a server controller, which the server does not own.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/components/Classes.h"
#include "platform/web/HttpServer.h"

namespace web {

class TIWServerControllerBase;

class TIWServer {
 public:
  static constexpr const char* kSessionCookie = "KSSESSION";
  // Answers 200 while the server takes new sessions, and 503 while it drains or while a
  // database it needs (the controller's HealthDatabases) does not answer, checked at most once
  // a second; it never starts a session, so a proxy may ask it every second.
  static constexpr const char* kHealthPath = "/$/health";
  // Answers 200 while the process serves at all, whatever its databases do: for a supervisor
  // deciding whether to restart it.
  static constexpr const char* kAlivePath = "/$/alive";

  explicit TIWServer(TIWServerControllerBase& controller);
  ~TIWServer();  // stops
  TIWServer(const TIWServer&) = delete;
  TIWServer& operator=(const TIWServer&) = delete;

  // Before Start. Default: the class given to SetAsMainForm.
  void SetMainFormClass(const cmp::TClassInfo* cls);
  // Before Start. Default: the controller's SessionTimeout minutes.
  void SetSessionTimeout(std::chrono::milliseconds timeout);
  // The HTTP layer's limits and threads; before Start. Address and port come from the controller.
  http::TServerOptions& HttpOptions();

  // Listens on the controller's address and port, and with SSLOptions.Port set also for HTTPS;
  // raises std::runtime_error when it cannot.
  void Start();
  uint16_t Port() const;
  // The HTTPS port (the controller's SSLOptions.Port); 0 when HTTPS is off.
  uint16_t SSLPort() const;
  // Stops accepting, finishes running requests, then frees every session.
  void Stop();
  // Takes no new sessions from now on and says so at the health address; the sessions it has
  // are served until Stop.
  void Drain();
  bool Draining() const;

  size_t SessionCount() const;
  // Ends the sessions idle for longer than the timeout, and drops the renderings of (and folds)
  // those idle for renderingsLife; the server does this by itself.
  void EndIdleSessions();
  void EndIdleSessions(std::chrono::milliseconds renderingsLife);
  // The controller's FoldAfter.
  std::chrono::milliseconds FoldAfter() const;

  // Answers one request (the HTTP layer calls this on a worker thread) and logs it.
  http::TResponse Handle(const http::TRequest& req);

 private:
  // A plain HTTP request while HTTPS is on and plain requests are not accepted.
  http::TResponse PlainRequestWhileSecure(const http::TRequest& req);

  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// Of the session request being answered on this thread (TIWApplication::Client): the client's
// address (the peer's, or what a trusted proxy forwarded) and whether the browser reached us
// over HTTPS (directly or through a trusted proxy). Empty and false outside one.
const std::string& RequestClientAddress();
bool RequestIsSecure();
// A cookie the browser sent with the request being answered on this thread; empty outside a
// request.
std::string RequestCookie(std::string_view name);
// The Host header of the request being answered on this thread (host and port as the browser
// wrote them); empty outside a request.
std::string RequestHost();
// Sends a cookie (Path=/, HttpOnly, SameSite=Strict, Secure on HTTPS) with the answer to the
// request being answered on this thread; does nothing outside a request. value must be a
// cookie value's characters (no space, quote, comma, semicolon or backslash).
void SetResponseCookie(std::string_view name, std::string_view value, int64_t maxAgeSeconds);

}  // namespace web
