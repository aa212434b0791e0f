#include "WebUiFixture.h"

namespace webuitest {

void TSessionTest::SetUp() {
  Db = sectest::TTestDatabase::Create("sqlite");
  Db->CreateSecurityTables();
  THostPage::ConnectionString = Db->ConnectionString();
  App = std::make_unique<web::TIWApplication>("00112233445566778899aabbccddeeff");
  Scope = std::make_unique<web::TSessionScope>(App.get());
  Page = new THostPage(nullptr);
  Page->Show();
}

void TSessionTest::TearDown() {
  Scope.reset();
  App.reset();
  Db.reset();
}

web::TEventResult TSessionTest::Post(const std::string& control, const std::string& kind,
                                     web::TPostedValues values, bool async,
                                     std::vector<std::string> params) {
  web::TPostedEvent ev;
  ev.Token = App->ActiveForm()->Token();
  ev.Control = control;
  ev.Kind = kind;
  ev.Async = async;
  ev.Values = std::move(values);
  ev.Params = std::move(params);
  web::TEventResult r = App->Dispatch(ev);
  App->FreeReleasedForms();
  LastPage = App->RenderActivePage();
  return r;
}

std::string TSessionTest::StoredPassword(const std::string& login) {
  db::TTable& users = *Page->Host->Users;
  const bool wasOpen = users.GetActive();
  users.Open();
  std::string p;
  if (users.Locate("LoginName", db::TVariant(login), db::loNone))
    p = users.FieldByName("Password")->AsString();
  if (!wasOpen) users.Close();
  return p;
}

}  // namespace webuitest
