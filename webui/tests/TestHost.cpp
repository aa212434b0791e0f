// SPDX-License-Identifier: MIT
// Serves the dialogs' host page for the browser tests:
//   secwebui_test_host serve   a fresh SQLite database with a few users, groups and
//                              permissions; prints "PORT n"; stops on SIGTERM or SIGINT
#include <iostream>

#include "TestHostPage.h"
#include "platform/web/tests/ServeForTest.h"

namespace {

db::TVariant S(const char* s) { return std::string(s); }

void Seed(const std::string& connectionString) {
  sectest::THostForm h(connectionString);
  h.AddUser("alice", "secret");
  h.AddUser("bob", "pw");
  sectest::AppendRows(*h.UserAccess, {{{"Permission", S("Edit")}, {"UserName", S("alice")}}});
  sectest::AppendRows(*h.Groups, {{{"GroupName", S("Admins")}}});
  sectest::AppendRows(*h.GroupMembers, {{{"GroupName", S("Admins")}, {"UserName", S("alice")}}});
  sectest::AppendRows(*h.Permissions, {{{"Permission", S("Edit")}, {"FormName", S("IWForm2")}},
                                       {{"Permission", S("Admin")}, {"FormName", S("IWForm2")}}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) != "serve") {
    std::cerr << "usage: secwebui_test_host serve\n";
    return 2;
  }
  auto db = sectest::TTestDatabase::Create("sqlite");
  db->CreateSecurityTables();
  Seed(db->ConnectionString());
  webuitest::THostPage::ConnectionString = db->ConnectionString();
  return webtest::ServeUntilStopped(&webuitest::THostPage::StaticClass());
}
