// SPDX-License-Identifier: MIT
// The change-password dialog over HTTP: a real client against a started server.
#include <gtest/gtest.h>

#include "WebUiFixture.h"
#include "platform/web/EventProtocol.h"
#include "platform/web/Server.h"
#include "platform/web/ServerController.h"
#include "platform/web/tests/PageClient.h"

using namespace webuitest;

namespace {

// Walks one account through login, a password change, logout and two more logins, where a step is
// a click answered by a 303 and then a fresh load of the page. The client's token tells which form
// is showing: it is noted on the host page, must differ once the dialog opens, and must equal the
// noted one after OK. Along the way the loaded pages are searched for both the old and the new
// password.
TEST(ChangePasswordHttpTest, ChangeThePasswordAndLogInWithTheNewOne) {
  auto db = sectest::TTestDatabase::Create("sqlite");
  db->CreateSecurityTables();
  THostPage::ConnectionString = db->ConnectionString();
  {
    // The seeding form lives only inside this block, so it is gone before the server starts on the
    // same database.
    sectest::THostForm seed(db->ConnectionString());
    seed.AddUser("alice", "old-Secret");
  }
  web::TIWServerControllerBase controller(nullptr);
  controller.SetPort(0);
  web::TIWServer server(controller);
  server.SetMainFormClass(&THostPage::StaticClass());
  server.Start();
  webtest::TPageClient c(server.Port());

  auto page = [&] {
    webtest::THttpReply r = c.Load();
    EXPECT_EQ(r.status, 200);
    for (const char* pw : {"old-Secret", "N3w pass!"})
      EXPECT_EQ(r.body.find(pw), std::string::npos) << "a password reached the page";
    return r.body;
  };
  // A click on the page shown now, then the page it leads to.
  auto click = [&](const std::string& control, const std::string& values = "") {
    EXPECT_EQ(c.Full(control, web::wire::kKindClick, values).status, 303) << control;
    return page();
  };

  page();
  std::string html = click("btLogin", "edUser=alice&edPass=old-Secret");
  EXPECT_NE(html.find("Logged in as alice"), std::string::npos);
  const std::string host = c.Token();

  html = click("btChangePassword");
  EXPECT_NE(html.find("<title>Change Password</title>"), std::string::npos);
  EXPECT_NE(html.find("/files/permission.gif"), std::string::npos);
  ASSERT_NE(c.Token(), host);
  webtest::THttpReply gif = c.Http().Request("GET", "/files/permission.gif");
  EXPECT_EQ(gif.status, 200);
  EXPECT_EQ(gif.Header("content-type"), "image/gif");

  // The values are form-encoded: in N3w+pass%21 the plus is a space and %21 an exclamation mark,
  // giving "N3w pass!", the text page() searches for.
  html = click("btOK",
               "edCurrentPassword=old-Secret&edNewPassword=N3w+pass%21&"
               "edConfirmPassword=N3w+pass%21");
  EXPECT_EQ(c.Token(), host);  // the host page is back

  html = click("btLogout");
  html = click("btLogin", "edUser=alice&edPass=old-Secret");
  EXPECT_NE(html.find("Login failed"), std::string::npos);
  html = click("btLogin", "edUser=alice&edPass=N3w+pass%21");
  EXPECT_NE(html.find("Logged in as alice"), std::string::npos);
  server.Stop();
}

}  // namespace
