// Serves the form policy host page for the browser test, over a SQLite database of its own:
//   secwebui_policy_host serve   prints "PORT n", stops on SIGTERM or SIGINT
#include <signal.h>

#include <cstring>
#include <iostream>

#include "PolicyHostPage.h"
#include "platform/web/Server.h"
#include "platform/web/ServerController.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "serve") != 0) {
    std::cerr << "usage: secwebui_policy_host serve\n";
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    auto db = sectest::TTestDatabase::Create("sqlite");
    db->CreateSecurityTables();
    webuitest::TPolicyHostPage::ConnectionString = db->ConnectionString();
    web::TIWServerControllerBase controller(nullptr);
    controller.SetPort(0);
    web::TIWServer server(controller);
    server.SetMainFormClass(&webuitest::TPolicyHostPage::StaticClass());
    server.Start();
    std::cout << "PORT " << server.Port() << std::endl;
    int sig = 0;
    sigwait(&stop, &sig);
    server.Stop();
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
