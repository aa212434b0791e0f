// SPDX-License-Identifier: MIT
#pragma once
// TIWStart: the console host of a web application. Creates the server controller from its
// registered class, takes the ports from port.ini beside the program (a program's options win
// over it), serves until SIGINT or SIGTERM, then shuts down in order.
#include <functional>
#include <iosfwd>

namespace web {

class TIWServerControllerBase;

// Adjusts the server controller after its stored settings and port.ini were read (a program's
// command-line options take precedence over both).
using TIWConfigureEvent = std::function<void(TIWServerControllerBase& Controller)>;

class TIWStart {
 public:
  // Prints where it serves and serves until stopped; returns the process's exit code: 0, or 1
  // when the server cannot start (after "Error: " and the message on standard error).
  // forceWindow: the host always runs in the foreground; there is no service mode.
  static int Execute(bool forceWindow);
  // The same, writing to `out`.
  static int Execute(bool forceWindow, std::ostream& out);
  static int Execute(bool forceWindow, std::ostream& out, const TIWConfigureEvent& configure);
};

}  // namespace web
