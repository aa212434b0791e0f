// The change-password dialog over HTTP: a real client against a started server.
#include <gtest/gtest.h>

#include <regex>

#include "WebUiFixture.h"
#include "platform/web/Post.h"
#include "platform/web/Server.h"
#include "platform/web/ServerController.h"
#include "platform/web/tests/HttpClient.h"

using namespace webuitest;

namespace {

// Takes the first token field in the page; a page without one gives an empty string.
std::string TokenOf(const std::string& html) {
  std::smatch m;
  if (!std::regex_search(html, m, std::regex("name=\"\\$token\" value=\"([0-9a-f]+)\""))) return {};
  return m[1];
}

// Encodes a click as the browser posts it. The values are appended as they are, so the caller must
// have form-encoded them.
std::string Event(const std::string& token, const std::string& control,
                  const std::string& values = "") {
  web::TPostedEvent e;
  e.Token = token;
  e.Control = control;
  e.Kind = web::wire::kKindClick;
  std::string s = web::EncodePost(e);
  if (!values.empty()) s += "&" + values;
  return s;
}

TEST(ChangePasswordHttpTest, ChangeThePasswordAndLogInWithTheNewOne) {
  auto db = sectest::TTestDatabase::Create("sqlite");
  db->CreateSecurityTables();
  THostPage::ConnectionString = db->ConnectionString();
  {
    // The seeding form is destroyed before the server starts, so the page finds alice through the
    // database alone.
    sectest::THostForm seed(db->ConnectionString());
    seed.AddUser("alice", "old-Secret");
  }
  web::TIWServerControllerBase controller(nullptr);
  // Port 0 lets the system pick a free port, which the client reads from the server after Start.
  controller.SetPort(0);
  web::TIWServer server(controller);
  server.SetMainFormClass(&THostPage::StaticClass());
  server.Start();
  webtest::THttpClient c(server.Port());

  auto page = [&] {
    webtest::THttpReply r = c.Request("GET", "/");
    EXPECT_EQ(r.status, 200);
    // Looks for both passwords in each page fetched, so every click below repeats this check.
    for (const char* pw : {"old-Secret", "N3w pass!"})
      EXPECT_EQ(r.body.find(pw), std::string::npos) << "a password reached the page";
    return r.body;
  };
  auto click = [&](const std::string& token, const std::string& control,
                   const std::string& values = "") {
    // The post itself is answered with a 303 redirect; the new page comes from a GET of its own.
    EXPECT_EQ(c.Request("POST", "/", Event(token, control, values)).status, 303) << control;
    return page();
  };

  const std::string host = TokenOf(page());
  std::string html = click(host, "btLogin", "edUser=alice&edPass=old-Secret");
  EXPECT_NE(html.find("Logged in as alice"), std::string::npos);

  html = click(host, "btChangePassword");
  EXPECT_NE(html.find("<title>Change Password</title>"), std::string::npos);
  EXPECT_NE(html.find("/files/permission.gif"), std::string::npos);
  const std::string dialog = TokenOf(html);
  // Each form has its own token. The host's is kept, as its later posts use it again.
  ASSERT_NE(dialog, host);
  webtest::THttpReply gif = c.Request("GET", "/files/permission.gif");
  EXPECT_EQ(gif.status, 200);
  EXPECT_EQ(gif.Header("content-type"), "image/gif");

  // In form encoding + is a blank and %21 an exclamation mark, so the new password is "N3w pass!".
  html = click(dialog, "btOK",
               "edCurrentPassword=old-Secret&edNewPassword=N3w+pass%21&"
               "edConfirmPassword=N3w+pass%21");
  EXPECT_EQ(TokenOf(html), host);  // the host page is back

  html = click(host, "btLogout");
  // The old password has to fail first, or the login after it would not prove that the password
  // was replaced.
  html = click(host, "btLogin", "edUser=alice&edPass=old-Secret");
  EXPECT_NE(html.find("Login failed"), std::string::npos);
  html = click(host, "btLogin", "edUser=alice&edPass=N3w+pass%21");
  EXPECT_NE(html.find("Logged in as alice"), std::string::npos);
  server.Stop();
}

}  // namespace
