// SPDX-License-Identifier: MIT
// A web application for the tests that need a process of their own:
//   ksweb_test_host serve [widgets]  serves the test forms (or the widgets form) on a free
//                           port, prints "PORT n", stops on SIGTERM or SIGINT (browser tests)
//   ksweb_test_host start   runs the console host (port 8888 unless port.ini beside the program)
#include <cstring>
#include <iostream>

#include "TestForms.h"
#include "ServeForTest.h"
#include "platform/web/Start.h"

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  web::SetAsMainForm<webtest::TTestForm>();
  if (mode == "start") return web::TIWStart::Execute(true);
  if (mode != "serve") {
    std::cerr << "usage: ksweb_test_host serve|start\n";
    return 2;
  }
  bool widgets = argc > 2 && std::string(argv[2]) == "widgets";
  return webtest::ServeUntilStopped(widgets ? &webtest::TWidgetsForm::StaticClass() : nullptr);
}
