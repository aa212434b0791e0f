// SPDX-License-Identifier: MIT
#pragma once
// Serves a form class on a free port for a browser test: prints "PORT n" and runs until
// SIGTERM or SIGINT.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "platform/web/Server.h"
#include "platform/web/ServerController.h"

namespace webtest {

// mainForm null: the class given to SetAsMainForm. KS_TEST_SESSION_TIMEOUT_MS, when set, is
// the session timeout (a browser test of what a timed-out page does). Call before any other thread starts, so
// every server thread inherits the blocked stop signals.
inline int ServeUntilStopped(const cmp::TClassInfo* mainForm) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  web::TIWServerControllerBase controller(nullptr);
  controller.SetPort(0);
  web::TIWServer server(controller);
  if (mainForm) server.SetMainFormClass(mainForm);
  if (const char* ms = std::getenv("KS_TEST_SESSION_TIMEOUT_MS"))
    server.SetSessionTimeout(std::chrono::milliseconds(std::atol(ms)));
  server.Start();
  std::cout << "PORT " << server.Port() << std::endl;
  int sig = 0;
  sigwait(&stop, &sig);
  server.Stop();
  return 0;
}

}  // namespace webtest
