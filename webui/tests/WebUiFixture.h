#pragma once
// The dialogs' tests drive them in-process from a session showing the host page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestHostPage.h"
#include "platform/web/Application.h"

namespace webuitest {

// A session with a host page shown, in-process.
class TSessionTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Posts an event to the active form, frees what it released and renders the page, as the
  // browser asks for it next.
  web::TEventResult Post(const std::string& control, const std::string& kind = "click",
                         web::TPostedValues values = {}, bool async = false,
                         std::vector<std::string> params = {});
  sec::TvixSecurityManager& M() { return *Page->Host->Manager; }
  // The stored password column of a user.
  std::string StoredPassword(const std::string& login);

  std::unique_ptr<sectest::TTestDatabase> Db;
  std::unique_ptr<web::TIWApplication> App;
  std::unique_ptr<web::TSessionScope> Scope;
  THostPage* Page = nullptr;  // the session's
  std::string LastPage;       // the page rendered after the last Post
};

}  // namespace webuitest
