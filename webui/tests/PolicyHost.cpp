// SPDX-License-Identifier: MIT
// Serves the form policy host page for the browser test, over a SQLite database of its own:
//   secwebui_policy_host serve   prints "PORT n", stops on SIGTERM or SIGINT
#include <cstring>
#include <iostream>

#include "PolicyHostPage.h"
#include "platform/web/tests/ServeForTest.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "serve") != 0) {
    std::cerr << "usage: secwebui_policy_host serve\n";
    return 2;
  }
  try {
    auto db = sectest::TTestDatabase::Create("sqlite");
    db->CreateSecurityTables();
    webuitest::TPolicyHostPage::ConnectionString = db->ConnectionString();
    return webtest::ServeUntilStopped(&webuitest::TPolicyHostPage::StaticClass());
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << "\n";
    return 1;
  }
}
