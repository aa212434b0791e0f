// SPDX-License-Identifier: MIT
#include "WebUiFixture.h"

namespace webuitest {

void TSessionTest::SetUp() {
  Db = sectest::TTestDatabase::Create(Backend());
  if (!Db) GTEST_SKIP() << "PostgreSQL not available (KS_PG_URI unset)";
  Db->CreateSecurityTables();
  THostPage::ConnectionString = Db->ConnectionString();
  StartSession();
  Page = new THostPage(nullptr);
  Page->Show();
}

void TSessionTest::TearDown() {
  // The session goes before the database that its page's tables use.
  Session.reset();
  App = nullptr;
  Db.reset();
}

void TSessionTest::StartSession() {
  Session = std::make_unique<web::TSessionDriver>("00112233445566778899aabbccddeeff");
  App = &Session->App();
}

std::string TSessionTest::StoredPassword(const std::string& login) {
  db::TTable& users = *Page->Host->Users;
  const bool wasOpen = users.GetActive();
  users.Open();
  std::string p;
  if (users.Locate("LoginName", db::TVariant(login), db::loNone))
    p = users.FieldByName("Password")->AsString();
  // Leaves the table open or closed as it was found. An unknown login yields an empty string.
  if (!wasOpen) users.Close();
  return p;
}

}  // namespace webuitest
