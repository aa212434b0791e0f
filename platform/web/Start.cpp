// SPDX-License-Identifier: MIT
#include "platform/web/Start.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <systemd/sd-daemon.h>

#include <chrono>
#include <iostream>
#include <memory>

#include "platform/web/LiveSessions.h"
#include "platform/web/Server.h"
#include "platform/web/ServerController.h"
#include "platform/web/ServerLog.h"

namespace web {

int TIWStart::Execute(bool forceWindow) { return Execute(forceWindow, std::cout); }

int TIWStart::Execute(bool forceWindow, std::ostream& out) {
  return Execute(forceWindow, out, nullptr);
}

int TIWStart::Execute(bool /*forceWindow*/, std::ostream& out, const TIWConfigureEvent& configure) {
  // Block the stop signals before any thread starts, so every thread inherits the mask and
  // only sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);  // reopen the log file (after logrotate moved it)
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::unique_ptr<TIWServerControllerBase> controller;
  std::unique_ptr<TIWServer> server;
  try {
    const cmp::TClassInfo& cls = ServerControllerClass();
    controller.reset(static_cast<TIWServerControllerBase*>(cls.CreateComponent(nullptr)));
    controller->ReadPortIni(ProgramPaths().Settings + "port.ini");
    if (configure) configure(*controller);
    log::Configure(controller->GetLogFile(), controller->GetLogLevel());
    server = std::make_unique<TIWServer>(*controller);
    server->Start();
    std::string name = controller->GetDisplayName().empty() ? controller->GetAppName()
                                                            : controller->GetDisplayName();
    std::string host = controller->GetBindAddress();
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    out << (name.empty() ? std::string("Web application") : name) << " serving on http://"
        << host << ":" << server->Port() << "/" << std::endl;
    char machine[256] = {};
    if (gethostname(machine, sizeof machine - 1) != 0) machine[0] = 0;
    TLiveSessions::Shared().SetServerName(
        std::string(machine[0] ? machine : "server") + ":" + std::to_string(server->Port()), false);
    if (server->SSLPort())
      out << (name.empty() ? std::string("Web application") : name) << " serving on https://"
          << host << ":" << server->SSLPort() << "/" << std::endl;
  } catch (const std::exception& e) {
    // A supervisor must see the failure: say it on standard error and end with a failure
    // status rather than stay up serving nothing.
    std::cerr << "Error: " << e.what() << std::endl;
    server.reset();
    controller.reset();
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    return 1;
  }

  // Under systemd (Type=notify): ready now, then alive at half the watchdog's interval.
  sd_notify(0, "READY=1");
  uint64_t watchdogUsec = 0;
  const bool watchdog = sd_watchdog_enabled(0, &watchdogUsec) > 0 && watchdogUsec > 0;
  const auto beat = watchdog ? std::chrono::microseconds(watchdogUsec / 2)
                             : std::chrono::microseconds(std::chrono::seconds(3600));
  log::Server("started: " + std::string(server->SSLPort() ? "http and https" : "http") +
              " on port " + std::to_string(server->Port()) +
              (server->SSLPort() ? " and " + std::to_string(server->SSLPort()) : ""));
  int sig = 0;
  for (;;) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(beat);
    timespec wait{static_cast<time_t>(secs.count()),
                  static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        beat - secs)
                                        .count())};
    sig = sigtimedwait(&stop, nullptr, &wait);
    if (sig == SIGHUP) {
      try {
        log::Reopen();
        log::Server("log reopened");
      } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << std::endl;
      }
      continue;
    }
    if (sig == SIGINT || sig == SIGTERM) break;
    if (watchdog) sd_notify(0, "WATCHDOG=1");
  }
  sd_notify(0, "STOPPING=1");
  log::Server(sig == SIGTERM ? "stopping (SIGTERM)" : "stopping (SIGINT)");
  int64_t grace = controller->GetDrainGrace();
  if (sig == SIGTERM && grace > 0) {
    // A proxy sees the health address fail and sends new sessions elsewhere; the sessions
    // here are served until they end or the grace period is over. A second signal cuts it
    // short.
    server->Drain();
    out << "Draining for up to " << grace << " s" << std::endl;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(grace);
    timespec tick{0, 200 * 1000 * 1000};
    while (std::chrono::steady_clock::now() < end && server->SessionCount() > 0)
      if (sigtimedwait(&stop, nullptr, &tick) > 0) break;
  }
  out << "Shutting down" << std::endl;
  if (server) server->Stop();
  server.reset();
  log::Server("stopped");
  controller.reset();
  return 0;
}

}  // namespace web
