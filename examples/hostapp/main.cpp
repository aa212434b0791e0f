// SPDX-License-Identifier: MIT
// hostapp: a small host application on its own tables.
//   hostapp DATABASE.db|postgresql://... [PORT]
// Creates the SQLite database from schema.sql with two accounts (alice and bob, passwords given
// by HOSTAPP_ALICE_PASSWORD and HOSTAPP_BOB_PASSWORD) when it is missing, then serves. A
// PostgreSQL database is used as it is: its tables must be there.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "HostForm.h"
#include "core/uPasswordHash.h"
#include "platform/components/Resources.h"
#include "platform/web/ServerController.h"
#include "platform/web/Start.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void CreateDatabase(const std::string& path) {
  db::TConnection c(nullptr);
  c.SetConnectionString("sqlite:" + path + "?mode=rwc");
  std::string schema(cmp::FindResource("schema.sql").value());
  size_t start = 0;
  for (size_t end; (end = schema.find(';', start)) != std::string::npos; start = end + 1)
    if (schema.find_first_not_of(" \n\t", start) < end)
      c.ExecSQL(schema.substr(start, end - start));
  for (auto [login, env] : {std::pair{"alice", "HOSTAPP_ALICE_PASSWORD"},
                            std::pair{"bob", "HOSTAPP_BOB_PASSWORD"}})
    c.ExecSQL("INSERT INTO people (login, display_name, pass_hash) VALUES (?1, ?2, ?3)",
              {login, login, sec::HashPassword(Env(env), sec::THashCost{})});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: hostapp DATABASE.db|postgresql://... [PORT]" << std::endl;
    return 2;
  }
  const std::string arg = argv[1];
  if (arg.rfind("postgresql:", 0) == 0) {
    SetSecurityDatabase(arg);
  } else {
    const std::string path = std::filesystem::absolute(arg).string();
    try {
      if (!std::filesystem::exists(path)) CreateDatabase(path);
    } catch (const std::exception& e) {
      std::cerr << "Error: " << e.what() << std::endl;
      return 1;
    }
    SetSecurityDatabase("sqlite:" + path);
  }
  const int port = argc > 2 ? std::atoi(argv[2]) : 8080;
  return web::TIWStart::Execute(true, std::cout,
                                [port](web::TIWServerControllerBase& c) { c.SetPort(port); });
}
