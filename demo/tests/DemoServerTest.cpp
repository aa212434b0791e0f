// SPDX-License-Identifier: MIT
// The demo end to end: a started secdemo, a real HTTP client, the rendered page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "DemoProcess.h"
#include "platform/components/Version.h"
#include "platform/data/DB.h"
#include "platform/data/sqlite/SqliteDriver.h"
#include "platform/web/UrlCoding.h"
#include "platform/web/tests/PageClient.h"

using namespace demotest;
using webtest::THttpClient;
using webtest::THttpReply;
using web::http::UrlEncode;
namespace fs = std::filesystem;

namespace {

// The rendered page, read the way a test reads it: the opening tag of a control by id.
struct TPage {
  // The whole page source. Each query below searches this text afresh, so a copied TPage is a
  // snapshot that later requests do not change.
  std::string html;

  // Finds the first lower-case opening tag that has this id and returns it up to its closing
  // bracket, such as <input id="edPhone" readonly>. An absent control gives an empty string, which
  // several tests use as their proof of absence. The id goes into the pattern unescaped, so it
  // must hold no characters special to a regular expression.
  std::string Tag(const std::string& id) const {
    std::smatch m;
    if (!std::regex_search(html, m, std::regex("<[a-z]+ [^>]*\\bid=\"" + id + "\"[^>]*>")))
      return {};
    return m[0];
  }
  // True when the flag stands as an attribute of its own: white space before it, and white space,
  // an equals sign or the end of the tag after it. So hidden matches both the bare word and
  // hidden="", but not aria-hidden. A control missing from the page gives false, so
  // EXPECT_FALSE(p.Hidden(id)) alone does not show that the control is there.
  bool Has(const std::string& id, const std::string& flag) const {
    return std::regex_search(Tag(id), std::regex("\\s" + flag + "(\\s|>|=)"));
  }
  bool Hidden(const std::string& id) const { return Has(id, "hidden"); }
  bool Disabled(const std::string& id) const { return Has(id, "disabled"); }
  bool ReadOnly(const std::string& id) const { return Has(id, "readonly"); }
  // Returns the value as it stands in the source, entities included: a company named with an
  // ampersand reads back as &amp;. No such control, no such attribute and an empty value all give
  // the same empty string.
  std::string Attr(const std::string& id, const std::string& name) const {
    std::smatch m;
    // Kept in a variable because the match results point into the string searched, so it must live
    // until m[1] is copied out.
    std::string tag = Tag(id);
    if (!std::regex_search(tag, m, std::regex("\\s" + name + "=\"([^\"]*)\""))) return {};
    return m[1];
  }
  // The text of a label.
  std::string Caption(const std::string& id) const {
    std::smatch m;
    // The text runs from the end of the opening tag to the next tag, so an element whose content
    // begins with another tag gives an empty string. A page without the label does too, and that
    // is how tests tell a dialog from the main form.
    if (!std::regex_search(html, m, std::regex("id=\"" + id + "\"[^>]*>([^<]*)<"))) return {};
    return m[1];
  }
};

// One browser session on the demo.
class TBrowser {
 public:
  // Loads the page at once, so the session cookie and the fields for later posts are in place
  // before a test sends its first event.
  explicit TBrowser(uint16_t port) : FClient(port) { Reload(); }

  // Refers to the stored page, so a reference taken from here shows the new content after the next
  // Reload or Submit. Reload returns a copy instead, for tests that compare an earlier page with a
  // later one.
  const TPage& Page() const { return FPage; }
  TPage Reload() {
    // Takes the body whatever the status. A status other than 200 marks the test as failed but
    // lets it go on, so the checks that follow still report what the page held.
    THttpReply r = FClient.Load();
    EXPECT_EQ(r.status, 200) << r.body;
    FPage.html = r.body;
    return FPage;
  }

  // An asynchronous event; the reply's status and JSON.
  THttpReply Async(const std::string& control, const std::string& kind,
                   const std::string& values = "", const std::string& headers = "",
                   const std::vector<std::string>& params = {}) {
    // The client takes params before headers, the reverse of this method's own order. The stored
    // page is not refreshed: a test that wants to see the effect of the event calls Reload itself.
    return FClient.Async(control, kind, values, params, headers);
  }
  // A full submit, then the page it leads to.
  THttpReply Submit(const std::string& control, const std::string& values = "",
                    const std::string& kind = "click",
                    const std::vector<std::string>& params = {}) {
    // The reply returned is that of the post, normally a 303, while Page() already holds what the
    // following GET brought. Callers can therefore check both without another request.
    THttpReply r = FClient.Full(control, kind, values, params);
    Reload();
    return r;
  }

  // Sends the key-up that makes the server enable the login button. A failed ASSERT in this helper
  // and in the two below leaves the helper, not the test that called it.
  void TypeName(const std::string& name) {
    THttpReply r = Async("edName", "keyup", "edName=" + UrlEncode(name));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // The name goes first by key-up, because a login post is ignored while the button is disabled on
  // the server. A refused login is answered with 303 as well, so this passes for wrong passwords
  // too and the caller must read lbStatus to learn the outcome.
  void Login(const std::string& name, const std::string& password) {
    TypeName(name);
    THttpReply r =
        Submit("btLogin", "edName=" + UrlEncode(name) + "&edPass=" + UrlEncode(password));
    ASSERT_EQ(r.status, 303) << r.body;
  }
  void Logout() {
    // The 303 shows that the post was answered, not that a user was logged out; tests check
    // lbStatus or the hidden regions for that.
    THttpReply r = Submit("btLogout");
    ASSERT_EQ(r.status, 303) << r.body;
  }
  // Gives tests the cookie itself, to read a session id, compare it with a later one or put
  // another in its place.
  THttpClient& Client() { return FClient.Http(); }
  // What the last page carries for its posts.
  const webtest::TPageFields& Fields() const { return FClient.Page(); }

 private:
  webtest::TPageClient FClient;
  TPage FPage;
};

// Gives each test a server process and a data folder of its own, so a test may change passwords,
// policies or rows without affecting the next one.
class DemoServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs that happen side by side apart, as in
    // secdemo-4711-FreshPageShowsNothingProtected. A folder left under the same name is removed
    // first, so the server seeds its databases anew.
    data =
        fs::temp_directory_path() / ("secdemo-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(data);
    // Returns once the server has printed its address, and raises if that does not happen in time,
    // so test bodies can connect at once.
    server = std::make_unique<TDemoProcess>(data.string());
  }
  void TearDown() override {
    // The server goes first: its destructor waits for the process to end, so nothing writes to the
    // folder while it is being deleted.
    server.reset();
    fs::remove_all(data);
  }

  // Logged out, or refused: every policy in force.
  static void ExpectAllPoliciesInForce(const TPage& p) {
    // Hidden is false for a control that is missing, so this also demands that all five are on the
    // page, marked hidden, rather than left out.
    for (const char* id :
         {"IWRegion1", "IWRegion2", "btChangePassword", "btFormPolicy", "btPermissions"})
      EXPECT_TRUE(p.Hidden(id)) << id;
    // The grey picture stands for nobody logged in; a successful login replaces it with
    // members_48.png.
    EXPECT_EQ(p.Attr("IWImageFile1", "src"), "/files/members_gray_48.png");
    // A hidden region sends nothing of what it holds.
    EXPECT_EQ(p.Tag("edCompany"), "");
    EXPECT_EQ(p.Tag("edPhone"), "");
  }

  fs::path data;
  // Held by pointer so that a test can stop the server and start another on the same folder with
  // other options, as the folding test does.
  std::unique_ptr<TDemoProcess> server;
};

TEST_F(DemoServerTest, FreshPageShowsNothingProtected) {
  TBrowser b(server->Port());
  const TPage& p = b.Page();
  ExpectAllPoliciesInForce(p);
  EXPECT_EQ(p.Caption("lbStatus"), "not logged in");
  EXPECT_EQ(p.Caption("lbTitle"), "Korvel IW Security System demo");
  // No name has been typed yet, and without one the login button stays disabled.
  EXPECT_TRUE(p.Disabled("btLogin"));
  EXPECT_TRUE(p.Disabled("btLogout"));
  EXPECT_FALSE(p.Hidden("IWRegion3"));
  EXPECT_NE(p.html.find("Logged in as admin: all controls visible and editable"),
            std::string::npos);
  // Has finds any attribute, not just the three that have a method of their own.
  EXPECT_TRUE(p.Has("edName", "required"));
  EXPECT_EQ(p.Attr("edPass", "type"), "password");
}

TEST_F(DemoServerTest, NameKeyUpEnablesAndDisablesLogin) {
  TBrowser b(server->Port());
  struct {
    std::string name;
    // The steps run in one session, so the second checks the way back from enabled to disabled.
    // The third sends a letter outside ASCII, percent-encoded by UrlEncode.
    bool enabled;
  } steps[] = {{"a", true}, {"", false}, {"Jürgen", true}};
  for (auto& s : steps) {
    THttpReply r = b.Async("edName", "keyup", "edName=" + UrlEncode(s.name));
    ASSERT_EQ(r.status, 200) << r.body;
    auto j = nlohmann::json::parse(r.body);
    // One update means that the server sends back just the button whose state changed, and not the
    // edit the person is still typing in.
    ASSERT_EQ(j["updates"].size(), 1u) << r.body;
    EXPECT_EQ(j["updates"][0]["id"], "btLogin");
    std::string html = j["updates"][0]["html"];
    // One comparison covers both directions. For the empty name the button's html holds the word
    // disabled, so the left side is false and equals enabled, which is false too.
    EXPECT_EQ(html.find("disabled") == std::string::npos, s.enabled) << s.name << ": " << html;
  }
  // The last step left a name, and a full page load shows the same state as the partial update: it
  // is kept in the session, not just in the reply.
  EXPECT_FALSE(b.Reload().Disabled("btLogin"));
}

TEST_F(DemoServerTest, EachAccountSeesWhatTheInformationTextSays) {
  // One row for each seeded account with the rights expected of it. The user row, for example, may
  // edit the company fields but not the phone, may change his password and does not see the two
  // configuration buttons.
  struct TExpect {
    const char* name;
    const char* password;
    bool dataReadOnly;  // company, contact, city
    bool phoneReadOnly;
    bool changePassword;  // shown and enabled
    bool config;          // form policy and permissions buttons shown
  } accounts[] = {
      {"guest", "", true, true, false, false},
      {"user", "user", false, true, true, false},
      {"admin", "admin", false, false, true, true},
  };
  for (const TExpect& a : accounts) {
    SCOPED_TRACE(a.name);
    // A new session for each account, so nothing granted to the previous one can make a check
    // pass.
    TBrowser b(server->Port());
    b.Login(a.name, a.password);
    const TPage& p = b.Page();
    EXPECT_EQ(p.Caption("lbStatus"), "logged in");
    EXPECT_FALSE(p.Hidden("IWRegion1"));
    EXPECT_FALSE(p.Hidden("IWRegion2"));
    for (const char* id : {"edCompany", "edContact", "edCountry"}) {
      // Checked first, because ReadOnly is also false for a control that is not on the page;
      // without this a missing edit would pass as an editable one.
      ASSERT_NE(p.Tag(id), "") << id;
      EXPECT_EQ(p.ReadOnly(id), a.dataReadOnly) << id;
    }
    EXPECT_EQ(p.Attr("edCompany", "value"), "Bramblewood Instruments");
    ASSERT_NE(p.Tag("edPhone"), "");
    EXPECT_FALSE(p.Hidden("lbPhone"));
    EXPECT_EQ(p.ReadOnly("edPhone"), a.phoneReadOnly);
    // The table says shown and the page says hidden, hence the negation here and in the two checks
    // for the configuration buttons.
    EXPECT_EQ(p.Hidden("btChangePassword"), !a.changePassword);
    if (a.changePassword) {
      EXPECT_FALSE(p.Disabled("btChangePassword"));
    }
    EXPECT_EQ(p.Hidden("btFormPolicy"), !a.config);
    EXPECT_EQ(p.Hidden("btPermissions"), !a.config);
    EXPECT_EQ(p.Attr("IWImageFile1", "src"), "/files/members_48.png");
    // While someone is logged in the two buttons swap: login is disabled although the name is
    // still known, and logout is enabled.
    EXPECT_TRUE(p.Disabled("btLogin"));
    EXPECT_FALSE(p.Disabled("btLogout"));
    // The password typed is not sent back.
    EXPECT_EQ(p.Attr("edPass", "value"), "");

    b.Logout();
    ExpectAllPoliciesInForce(b.Page());
    EXPECT_EQ(b.Page().Caption("lbStatus"), "logged out");
    // Logout clears the name, which is also why the login button is disabled again in the next
    // check.
    EXPECT_EQ(b.Page().Attr("edName", "value"), "");
    EXPECT_TRUE(b.Page().Disabled("btLogin"));
    EXPECT_TRUE(b.Page().Disabled("btLogout"));
  }
}

TEST_F(DemoServerTest, RefusedLoginAfterASuccessfulOneLogsThePreviousUserOut) {
  TBrowser b(server->Port());
  b.Login("admin", "admin");
  ASSERT_FALSE(b.Page().Hidden("btPermissions"));
  // A wrong password, an unknown name with a password that is right for another account, and a
  // known name whose password differs in letter case. All three get the same message, so it does
  // not tell which part was wrong. They also stay below the six failures that the throttling test
  // makes before an account has to wait.
  for (auto [name, password] :
       {std::pair{"admin", "wrong"}, {"nobody", "admin"}, {"Admin", "ADMIN"}}) {
    b.Login(name, password);
    EXPECT_EQ(b.Page().Caption("lbStatus"), "wrong password or username") << name;
    ExpectAllPoliciesInForce(b.Page());
    // Logout stays enabled after a refusal although nobody is logged in; the b.Logout() after the
    // loop relies on it.
    EXPECT_FALSE(b.Page().Disabled("btLogout"));
    EXPECT_FALSE(b.Page().Disabled("btLogin"));  // the name is still there
    EXPECT_EQ(b.Page().Attr("edName", "value"), name);
  }
  b.Logout();
  EXPECT_EQ(b.Page().Caption("lbStatus"), "logged out");
  // Names ignore letter case, passwords do not.
  b.Login("ADMIN", "admin");
  EXPECT_EQ(b.Page().Caption("lbStatus"), "logged in");
}

TEST_F(DemoServerTest, TwoSessionsLogInAsDifferentUsersAtOnce) {
  TBrowser admin(server->Port()), guest(server->Port()), nobody(server->Port());
  admin.Login("admin", "admin");
  guest.Login("guest", "");
  // The pages are fetched after both logins, so each shows its session's state while the others
  // exist. The third session never logs in and must have gained nothing from the other two.
  TPage a = admin.Reload(), g = guest.Reload(), n = nobody.Reload();
  EXPECT_FALSE(a.Hidden("btPermissions"));
  EXPECT_FALSE(a.ReadOnly("edPhone"));
  EXPECT_TRUE(g.Hidden("btPermissions"));
  EXPECT_TRUE(g.ReadOnly("edPhone"));
  EXPECT_EQ(n.Caption("lbStatus"), "not logged in");
  ExpectAllPoliciesInForce(n);
  admin.Logout();
  // One user's logout must end his own session and no other.
  EXPECT_EQ(guest.Reload().Caption("lbStatus"), "logged in");
  EXPECT_FALSE(guest.Page().Hidden("IWRegion1"));
}

TEST_F(DemoServerTest, LoginAndLogoutGiveANewSessionIdAndTheOldOneIsDead) {
  // The attacker fetches an id and plants it in the victim's browser.
  TBrowser attacker(server->Port());
  TBrowser victim(server->Port());
  // The constructor has already loaded a page, so the cookie holds a live session id at this
  // point.
  const std::string planted = attacker.Client().cookie;
  victim.Client().cookie = planted;
  // From here on both browsers share one session. The reload also fetches the page fields that
  // belong to it, which the login post has to carry.
  victim.Reload();
  victim.Login("admin", "admin");
  ASSERT_EQ(victim.Page().Caption("lbStatus"), "logged in");
  // A login must move the session to a new id; otherwise the browser that knew the old one would
  // now be logged in as admin.
  EXPECT_NE(victim.Client().cookie, planted);
  ASSERT_FALSE(victim.Page().Hidden("btPermissions"));
  // The planted id now finds nothing: a fresh, logged-out session, and posts are stale.
  EXPECT_EQ(attacker.Async("btPermissions", "click").body, R"({"reload":true})");
  TPage p = attacker.Reload();
  // The dead id is not taken up again: the server hands out a new one with a logged-out session.
  EXPECT_NE(attacker.Client().cookie, planted);
  EXPECT_EQ(p.Caption("lbStatus"), "not logged in");
  ExpectAllPoliciesInForce(p);
  // Logging out renews the id again.
  const std::string loggedIn = victim.Client().cookie;
  victim.Logout();
  EXPECT_NE(victim.Client().cookie, loggedIn);
  EXPECT_EQ(victim.Page().Caption("lbStatus"), "logged out");
  // A bare client with just the old cookie, so no page fields or earlier requests play a part in
  // the answer.
  THttpClient stale(server->Port());
  stale.cookie = loggedIn;
  THttpReply r = stale.Request("GET", "/");
  EXPECT_NE(stale.cookie, loggedIn);
  // The angle brackets pin the whole text of the label, so the words inside a longer sentence
  // would not match.
  EXPECT_NE(r.body.find(">not logged in<"), std::string::npos);
}

TEST_F(DemoServerTest, RepeatedWrongPasswordsWaitPerAccountAndPerAddress) {
  TBrowser b(server->Port());
  const std::string wrong = "wrong password or username";
  // Six wrong passwords, guess0 to guess5, still get the ordinary message. The wait begins with
  // the seventh attempt, whatever its password.
  for (int i = 0; i < 6; ++i) {
    b.Login("user", "guess" + std::to_string(i));
    ASSERT_EQ(b.Page().Caption("lbStatus"), wrong) << i;
  }
  // The right password now waits too, and a fresh session meets the same wait.
  b.Login("user", "user");
  // rfind with position 0 tests for a prefix; the rest of the message, the time left, varies and
  // is not compared.
  EXPECT_EQ(b.Page().Caption("lbStatus").rfind("Too many failed logins; try again in ", 0), 0u)
      << b.Page().Caption("lbStatus");
  ExpectAllPoliciesInForce(b.Page());
  // The wait belongs to the account, not the session, so a new cookie does not get round it.
  TBrowser fresh(server->Port());
  fresh.Login("user", "user");
  EXPECT_NE(fresh.Page().Caption("lbStatus"), "logged in");
  // Other accounts are not held by his; after the wait his right password works and resets.
  b.Login("guest", "");
  EXPECT_EQ(b.Page().Caption("lbStatus"), "logged in");
  // Longer than the wait that six failures bring, so the next attempt is judged by its password
  // again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  b.Login("user", "user");
  EXPECT_EQ(b.Page().Caption("lbStatus"), "logged in");
  // A single wrong password after the success gets the plain message and no wait: the success
  // cleared the account's earlier failures.
  b.Login("user", "again");
  EXPECT_EQ(b.Page().Caption("lbStatus"), wrong);
  // A spray of names from one address: the address waits, whatever the name.
  for (int i = 0; i < 13; ++i) b.Login("nobody" + std::to_string(i), "x");
  // Each name is used once, so no account has failures enough to wait by itself. With the six
  // guesses and the one after the reset this makes 6 + 1 + 13 = 20 wrong passwords from this
  // address, and the last of them is still answered normally.
  EXPECT_EQ(b.Page().Caption("lbStatus"), wrong);
  // The twenty-first failure. After it even the right password of an account that has not failed
  // in this test has to wait, which only the address can explain.
  b.Login("nobody-last", "x");
  b.Login("admin", "admin");
  EXPECT_EQ(b.Page().Caption("lbStatus").rfind("Too many failed logins", 0), 0u)
      << b.Page().Caption("lbStatus");
}

TEST_F(DemoServerTest, HandWrittenPostsToProtectedControlsRunNothingAndGetTheCurrentPage) {
  TBrowser b(server->Port());
  // The answer to a page older than the session's state: load the current page, on which the
  // main form is still the one shown (no dialog opened).
  auto refused = [&b](const THttpReply& r, const char* control) {
    EXPECT_EQ(r.status, 200) << control << ": " << r.body;
    EXPECT_EQ(nlohmann::json::parse(r.body, nullptr, false).value("reload", false), true)
        << control << ": " << r.body;
    // A dialog has no lbStatus, so an empty caption here would mean that the post had opened one.
    EXPECT_NE(b.Reload().Caption("lbStatus"), "") << control << " opened a dialog";
  };
  // Hidden while logged out, and still hidden for the guest.
  refused(b.Async("btPermissions", "click"), "btPermissions");
  refused(b.Async("btChangePassword", "click"), "btChangePassword");
  // Login is disabled until a name is typed: a post that skips the key-up logs nobody in.
  EXPECT_EQ(b.Submit("btLogin", "edName=admin&edPass=admin").status, 303);
  // The 303 above is just the redirect after a full post. The label shows that the server checked
  // the button's own state and did not trust the post.
  EXPECT_EQ(b.Page().Caption("lbStatus"), "not logged in");
  // Repeats the two posts in a session that is logged in but lacks the permission, where the
  // refusal must come from the guest's policies.
  b.Login("guest", "");
  refused(b.Async("btFormPolicy", "click"), "btFormPolicy");
  refused(b.Async("btChangePassword", "click"), "btChangePassword");
  // The refused posts must not have cost the guest his session either.
  EXPECT_EQ(b.Reload().Caption("lbStatus"), "logged in");
}

TEST_F(DemoServerTest, UserChangesHisPasswordThroughTheDialog) {
  TBrowser b(server->Port());
  b.Login("user", "user");
  THttpReply r = b.Async("btChangePassword", "click");
  ASSERT_EQ(r.status, 200) << r.body;
  // A dialog is opened on the server; the reply merely tells the browser to load the page again,
  // and that load brings the dialog.
  EXPECT_EQ(nlohmann::json::parse(r.body)["reload"], true) << r.body;
  TPage dlg = b.Reload();
  ASSERT_NE(dlg.Tag("edNewPassword"), "") << dlg.html;
  EXPECT_NE(dlg.html.find("<title>Change Password</title>"), std::string::npos);
  // The values are already form-encoded: n%C3%A9w+pass is UTF-8 for the text "néw pass", the same
  // one that UrlEncode produces from the literal in the logins below.
  r = b.Submit(
      "btOK", "edCurrentPassword=user&edNewPassword=n%C3%A9w+pass&edConfirmPassword=n%C3%A9w+pass");
  ASSERT_EQ(r.status, 303) << r.body;
  // Back on the main form, still logged in.
  EXPECT_EQ(b.Page().Caption("lbStatus"), "logged in");
  // Staying logged in says nothing about the stored password. The old one being refused and the
  // new one accepted does.
  b.Logout();
  b.Login("user", "user");
  EXPECT_EQ(b.Page().Caption("lbStatus"), "wrong password or username");
  b.Login("user", "néw pass");
  EXPECT_EQ(b.Page().Caption("lbStatus"), "logged in");
  // Another session sees the stored change.
  TBrowser other(server->Port());
  other.Login("user", "néw pass");
  EXPECT_EQ(other.Page().Caption("lbStatus"), "logged in");
}

TEST_F(DemoServerTest, TheChangePasswordDialogChecksTheStoredHashAndIsThrottled) {
  TBrowser b(server->Port());
  b.Login("user", "user");
  ASSERT_EQ(b.Async("btChangePassword", "click").status, 200);
  // Loads the dialog, so that the posts of its OK button carry the dialog's own fields and not
  // those of the main form.
  b.Reload();
  // Tries to change the password to "n" and returns the message shown. The dialog stays open after
  // a refusal, so it can be called again and again without reopening anything.
  auto change = [&](const std::string& current) {
    b.Submit("btOK", "edCurrentPassword=" + UrlEncode(current) +
                         "&edNewPassword=n&edConfirmPassword=n");
    return b.Page().Caption("lbMessage");
  };
  // The same six failures as on the login form are answered normally; the seventh attempt waits
  // although its password is right.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(change("guess"), "The current password is not correct.");
  EXPECT_EQ(change("user").rfind("Too many failed logins", 0), 0u) << b.Page().html;
  // Nothing was changed: the old password still logs in once the wait is over.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  TBrowser other(server->Port());
  other.Login("user", "user");
  EXPECT_EQ(other.Page().Caption("lbStatus"), "logged in");
}

TEST_F(DemoServerTest, AdministratorOpensAndClosesTheSecurityAndPolicyDialogs) {
  TBrowser b(server->Port());
  b.Login("admin", "admin");
  // Each entry names the button that opens a dialog, its title, some texts its page must hold and
  // the button that closes it. The form policy dialog comes twice, because Cancel and OK take
  // different paths.
  struct {
    const char* button;
    const char* title;
    std::vector<std::string> shows;  // texts the dialog's page holds
    const char* close;
  } dialogs[] = {
      {"btPermissions",
       "Security Settings",
       {"admin", "guest", "Administrators", "Membership"},
       "btClose"},
      {"btFormPolicy",
       "Form Policy",
       {"FullAccess", "EnablePassword", "edPhone", "IWRegion1"},
       "btCancel"},
      {"btChangePassword", "Change Password", {"Current password"}, "btCancel"},
      // OK writes the designer's policies back to the permission table.
      {"btFormPolicy", "Form Policy", {"FullAccess"}, "btOK"},
  };
  for (auto& d : dialogs) {
    SCOPED_TRACE(d.button);
    THttpReply r = b.Async(d.button, "click");
    ASSERT_EQ(r.status, 200) << r.body;
    // The click is answered with a request to reload, not with html; the dialog is in the page
    // fetched next.
    EXPECT_EQ(nlohmann::json::parse(r.body)["reload"], true) << r.body;
    TPage dlg = b.Reload();
    EXPECT_NE(dlg.html.find(std::string("<title>") + d.title + "</title>"), std::string::npos);
    for (const std::string& text : d.shows)
      EXPECT_NE(dlg.html.find(text), std::string::npos) << text;
    b.Submit(d.close);
    // lbStatus is found on the main form alone, so this shows that the dialog closed and that the
    // login outlived it.
    EXPECT_EQ(b.Page().Caption("lbStatus"), "logged in") << b.Page().html;
    EXPECT_FALSE(b.Page().Hidden("btPermissions"));
  }
  // The policies written back hold for new sessions.
  TBrowser fresh(server->Port());
  // The last dialog was closed with OK, which rewrote the policies. Had that lost or altered any,
  // a logged-out session would now show controls it should not, or guest would find other rights
  // than before.
  ExpectAllPoliciesInForce(fresh.Page());
  fresh.Login("guest", "");
  EXPECT_TRUE(fresh.Page().ReadOnly("edCompany"));
  EXPECT_FALSE(fresh.Page().Hidden("IWRegion1"));
}

TEST_F(DemoServerTest, CustomerEditsAreStoredOnlyWherePoliciesAllow) {
  // Sends one navigator click together with the edits' texts, as a browser does, and returns the
  // page after it. The texts apply to the row that the click leaves.
  auto nav = [](TBrowser& b, const char* button, const std::string& values = "") {
    THttpReply r = b.Async("IWDBNavigator1", web::wire::kKindNav, values, "",
                           {web::wire::kParamButton + std::string(button)});
    EXPECT_EQ(r.status, 200) << r.body;
    return b.Reload();
  };
  TBrowser guest(server->Port()), admin(server->Port());
  guest.Login("guest", "");
  // A read-only edit ignores what is posted for it, even by a hand-made request.
  EXPECT_EQ(nav(guest, "next", "edCompany=Hacked").Attr("edCompany", "value"),
            "Copperfin Logistics");
  // Going back to the first row shows that it kept its name; looking at the second row alone would
  // not reveal a change.
  EXPECT_EQ(nav(guest, "prior").Attr("edCompany", "value"), "Bramblewood Instruments");

  admin.Login("admin", "admin");
  // Moving on stores the edited row. The posted text decodes to "Bramblewood & Sons" and "+47 1":
  // %26 and %2B stand for the ampersand and the plus sign, while a bare plus is a space.
  EXPECT_EQ(nav(admin, "next", "edCompany=Bramblewood+%26+Sons&edPhone=%2B47+1")
                .Attr("edCompany", "value"),
            "Copperfin Logistics");
  TPage p = nav(admin, "first");
  // Attr does not decode entities, so the stored ampersand reads back as &amp;.
  EXPECT_EQ(p.Attr("edCompany", "value"), "Bramblewood &amp; Sons");
  EXPECT_EQ(p.Attr("edPhone", "value"), "+47 1");
  EXPECT_EQ(nav(admin, "last").Attr("edCompany", "value"), "Umberline Ceramics");
  // Another session reads the stored row.
  TBrowser other(server->Port());
  // A third session has its own copy of nothing, so the name it shows must come from the database.
  other.Login("user", "user");
  EXPECT_EQ(other.Page().Attr("edCompany", "value"), "Bramblewood &amp; Sons");
}

// What another server or an administration tool does: a write to the security database
// that this server's process did not make. The open session sees it within the demo's age.
TEST_F(DemoServerTest, GrantsWithdrawnElsewhereReachOpenSessionsWithoutLogin) {
  TBrowser user(server->Port()), guest(server->Port());
  user.Login("user", "user");
  guest.Login("guest", "");
  // Establishes that the right was there; without this, a button hidden from the start would pass
  // the check after the change.
  ASSERT_FALSE(user.Reload().Hidden("btChangePassword"));
  db::RegisterSqliteDriver();
  db::TConnection c(nullptr);
  // Opens the server's own database file from the test process, so the server is not told of the
  // change and has to notice it by itself.
  c.SetConnectionString("sqlite:" + (data / "security.db").string());
  c.ExecSQL("DELETE FROM UserAccess WHERE UserName = ? AND Permission = ?",
            {std::string("user"), std::string("Password")});
  c.ExecSQL("UPDATE Users SET Enabled = 0 WHERE LoginName = ?", {std::string("guest")});
  // The demo checks at most every 5 s; a bounded wait for the next request to show it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The reload stands first, so at least one request is made and Page() holds the newest answer
  // when the loop ends. If the time runs out the loop just stops, and the checks after it report
  // the failure.
  while (!user.Reload().Hidden("btChangePassword") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_TRUE(user.Page().Hidden("btChangePassword"));
  EXPECT_EQ(user.Page().Caption("lbStatus"), "logged in");
  EXPECT_FALSE(user.Page().Hidden("IWRegion1"));  // the rest of his set holds

  const std::string why = "logged out: the account was disabled or removed";
  const std::string loggedIn = guest.Client().cookie;
  // Uses the same deadline as the loop before, so the two together wait about 20 s at most.
  while (guest.Reload().Caption("lbStatus") != why && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  const TPage& g = guest.Page();
  EXPECT_EQ(g.Caption("lbStatus"), "logged out: the account was disabled or removed");
  ExpectAllPoliciesInForce(g);
  // That logout renews the id too, and the page that says so already posts under the new one.
  EXPECT_NE(guest.Client().cookie, loggedIn);
  EXPECT_EQ(guest.Async("edName", "keyup", "edName=x").body.find("\"reload\""), std::string::npos);
}

// Sessions idle past --fold-after keep only their state and are built again on the next
// request: what the person sees and may do is as before, a login included, and a login whose
// account was disabled meanwhile is not taken up again.
TEST_F(DemoServerTest, IdleSessionsFoldAndComeBackAsTheyWereLoginsIncluded) {
  // The first server must have ended before the second starts on the same folder. Assigning the
  // new pointer alone would start the second while the first still ran.
  server.reset();
  server = std::make_unique<TDemoProcess>(data.string(), std::vector<std::string>{"--fold-after", "0.2"});
  // Two browsers of the administrator, each with a device cookie of its own.
  TBrowser admin(server->Port()), guest(server->Port()), visitor(server->Port()),
      admin2(server->Port());
  admin.Login("admin", "admin");
  admin2.Login("admin", "admin");
  guest.Login("guest", "");
  visitor.TypeName("someone");
  // Copies, not references: the comparisons below need the pages as they were before folding.
  const TPage before = admin.Reload();
  const TPage before2 = admin2.Reload();
  ASSERT_EQ(before.Caption("lbStatus"), "logged in");
  const std::string adminCookie = admin.Client().cookie;
  // Well past the 0.2 s after which a session is folded.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Disabled while his session is folded: well inside the 5 s after which a live one rechecks.
  db::RegisterSqliteDriver();
  db::TConnection c(nullptr);
  c.SetConnectionString("sqlite:" + (data / "security.db").string());
  c.ExecSQL("UPDATE Users SET Enabled = 0 WHERE LoginName = ?", {std::string("guest")});

  // A post from the page shown before the fold acts, as on a live session.
  THttpReply r = admin.Async("edName", "keyup", "edName=admin");
  ASSERT_EQ(r.status, 200) << r.body;
  // An answer without a reload request means that the page number and token posted from the old
  // page still fit the session built again.
  EXPECT_EQ(r.body.find("\"reload\""), std::string::npos) << r.body;
  TPage after = admin.Reload();
  // Folding and rebuilding keep the session id; login and logout are what renew it.
  EXPECT_EQ(admin.Client().cookie, adminCookie);
  EXPECT_EQ(after.Caption("lbStatus"), "logged in");
  for (const char* id : {"IWRegion1", "btChangePassword", "btFormPolicy", "btPermissions"})
    EXPECT_EQ(after.Hidden(id), before.Hidden(id)) << id;
  EXPECT_EQ(after.Attr("IWImageFile1", "src"), "/files/members_48.png");
  EXPECT_FALSE(after.Disabled("btLogout"));
  // The administrator's dialog opens: his permissions came back with him.
  EXPECT_EQ(admin.Async("btPermissions", "click").status, 200);
  // The same page but for its number.
  const std::regex version("name=\"\\$version\" value=\"[0-9]+\"");
  // The second administrator's session has done nothing since its page was taken, so its html can
  // be compared whole. The page number counts up with each page and is cut out of both sides
  // first.
  EXPECT_EQ(std::regex_replace(admin2.Reload().html, version, ""),
            std::regex_replace(before2.html, version, ""));

  const TPage g = guest.Reload();
  EXPECT_EQ(g.Caption("lbStatus"), "logged out: the account was disabled or removed");
  ExpectAllPoliciesInForce(g);
  // A session without a login keeps its state as well: the typed name is back, and with it the
  // enabled button.
  EXPECT_EQ(visitor.Reload().Attr("edName", "value"), "someone");
  EXPECT_FALSE(visitor.Page().Disabled("btLogin"));
  // The server runs without per-thread caches of freed blocks, which would keep what folding
  // frees resident.
  std::ifstream env("/proc/" + std::to_string(server->Pid()) + "/environ");
  // Linux lists the environment a program was started with here, its entries separated by zero
  // bytes. Reading by iterator into a string keeps those bytes, so the search covers every entry.
  std::string vars((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
  EXPECT_NE(vars.find("GLIBC_TUNABLES=glibc.malloc.tcache_count=0"), std::string::npos);
}

TEST_F(DemoServerTest, AnEditLeftUnsavedAtLogoutIsNotStoredByTheNextUser) {
  auto nav = [](TBrowser& b, const char* button) {
    THttpReply r = b.Async("IWDBNavigator1", web::wire::kKindNav, "", "",
                           {web::wire::kParamButton + std::string(button)});
    EXPECT_EQ(r.status, 200) << r.body;
    return b.Reload();
  };
  TBrowser b(server->Port());
  // The logout submit carries the administrator's unsaved text, as a browser's form does.
  for (auto [name, password] : {std::pair{"guest", ""}, {"user", "user"}}) {
    SCOPED_TRACE(name);
    b.Login("admin", "admin");
    // Puts the administrator on the first row, the one whose name is checked at the end.
    nav(b, "first");
    // Posts the button directly, because Logout has no way to carry the text of an edit.
    ASSERT_EQ(b.Submit("btLogout", "edCompany=Unsaved+text").status, 303);
    b.Login(name, password);
    // Next is the action that stores a pending edit, so this is where left-over text would be
    // written. Arriving at the second row also shows that the new user began on the first.
    EXPECT_EQ(nav(b, "next").Attr("edCompany", "value"), "Copperfin Logistics");
    b.Logout();
  }
  // Neither the read-only guest's Next nor the writer's stored it.
  TBrowser other(server->Port());
  other.Login("user", "user");
  // Read in a new session, so the value comes from the database and not from anything the first
  // browser's session still holds.
  EXPECT_EQ(other.Page().Attr("edCompany", "value"), "Bramblewood Instruments");
}

TEST_F(DemoServerTest, ServesTheLoginPicturesFromWwwroot) {
  THttpClient c(server->Port());
  for (const char* path : {"/files/members_48.png", "/files/members_gray_48.png"}) {
    THttpReply r = c.Request("GET", path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.Header("content-type"), "image/png") << path;
    // A PNG file begins with one byte outside ASCII, followed by the letters PNG at positions 1 to
    // 3.
    EXPECT_EQ(r.body.substr(1, 3), "PNG") << path;
  }
  // A path that climbs out of the picture folder must not reach the databases.
  EXPECT_EQ(c.Request("GET", "/files/../Data/security.db").status, 404);
}

TEST_F(DemoServerTest, SeedsTheDataFolderWithHashedPasswords) {
  ASSERT_TRUE(fs::exists(data / "security.db"));
  ASSERT_TRUE(fs::exists(data / "contacts.db"));
  db::RegisterSqliteDriver();
  db::TConnection conn(nullptr);
  conn.SetConnectionString("sqlite:" + (data / "security.db").string());
  db::TTable users(nullptr);
  // Connection and table name have to be set before Open, which runs the query.
  users.SetConnection(&conn);
  users.SetTableName("Users");
  users.Open();
  int count = 0;
  // Each stored password must begin with the name of the hash, as encoded Argon2id hashes do; a
  // password stored as plain text would fail here and name its account.
  for (; !users.Eof(); users.Next(), ++count)
    EXPECT_EQ(users.FieldByName("Password")->AsString().rfind("$argon2id$", 0), 0u)
        << users.FieldByName("LoginName")->AsString();
  // The three accounts guest, user and admin.
  EXPECT_EQ(count, 3);
  db::TTable policies(nullptr);
  policies.SetConnection(&conn);
  policies.SetTableName("Permissions");
  policies.SetFilter("FormName='IWForm2'");
  // Setting the filter text is not enough; it takes effect once filtering is switched on.
  policies.SetFiltered(true);
  policies.Open();
  count = 0;
  for (; !policies.Eof(); policies.Next()) ++count;
  EXPECT_EQ(count, 8);
  db::TTable contacts(nullptr);
  db::TConnection conn2(nullptr);
  conn2.SetConnectionString("sqlite:" + (data / "contacts.db").string());
  contacts.SetConnection(&conn2);
  contacts.SetTableName("Contacts");
  contacts.Open();
  count = 0;
  for (; !contacts.Eof(); contacts.Next()) ++count;
  EXPECT_GE(count, 20);
}

using webtest::FreePort;

// Reads the child's output until it holds `what`; false after the timeout.
bool WaitForOutput(int fd, std::string& out, const std::string& what) {
  // Reads in short turns until the text is found or 30 s have passed. What arrives is appended to
  // out, so a message split over two reads is still found. A turn that brings nothing is not taken
  // as the end; the deadline decides.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (out.find(what) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    TDemoProcess::ReadSome(fd, out, 200);
  }
  return true;
}

// Asks the process to end and waits for it. The result is its exit status, or -1 if a signal
// killed it, so expecting 0 also checks that the program handles SIGTERM and ends in good order.
int Stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DemoStartTest, TakesThePortFromPortIniAndItsDataBesideTheProgram) {
  // A copy of the program in a folder of its own (its libraries are found by absolute path).
  fs::path dir = fs::temp_directory_path() / ("secdemo-copy-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The program looks for port.ini and Data beside itself, so it needs a folder where the test can
  // put its own files.
  fs::copy_file(SECDEMO, dir / "secdemo");
  fs::permissions(dir / "secdemo", fs::perms::owner_all, fs::perm_options::add);
  uint16_t port = FreePort();
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before the program starts.
  std::ofstream(dir / "port.ini") << "[PORTS]\nPort=" << port << "\n";

  int out = -1;
  // No arguments at all, and Spawn changes to the root directory: both the port and the data
  // folder must be found from where the program lies.
  pid_t pid = TDemoProcess::Spawn({}, out, (dir / "secdemo").string());
  std::string text;
  EXPECT_TRUE(WaitForOutput(out, text, "serving on http://127.0.0.1:" + std::to_string(port) + "/"))
      << text;
  EXPECT_TRUE(fs::exists(dir / "Data" / "security.db"));
  TBrowser b(port);
  b.Login("admin", "admin");
  EXPECT_EQ(b.Page().Caption("lbStatus"), "logged in");
  EXPECT_EQ(Stop(pid), 0);
  // Closed after the process has ended; closing the reading end earlier could make the server's
  // later writes fail.
  close(out);

  // The command line wins over port.ini.
  uint16_t other = FreePort();
  // port.ini still names the first port, so serving on the other one shows which setting wins.
  pid = TDemoProcess::Spawn({"--port", std::to_string(other)}, out, (dir / "secdemo").string());
  text.clear();
  EXPECT_TRUE(WaitForOutput(out, text, "serving on http://127.0.0.1:" + std::to_string(other) + "/"))
      << text;
  EXPECT_EQ(Stop(pid), 0);
  close(out);

  // A port.ini that cannot be used ends the start with a failure status.
  std::ofstream(dir / "port.ini") << "[PORTS]\nPort=eighty\n";
  int rc = 0;
  text.clear();
  pid = TDemoProcess::Spawn({}, out, (dir / "secdemo").string());
  // Reads to the end before waiting for the process. In the other order a child with more output
  // than the pipe holds would block, and the wait with it.
  while (TDemoProcess::ReadSome(out, text, 30000)) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  close(out);
  // Greater than zero rather than unequal to it, because -1 stands for a process killed by a
  // signal, which is not a reported failure.
  EXPECT_GT(rc, 0) << text;
  EXPECT_NE(text.find("Error: "), std::string::npos) << text;
  EXPECT_NE(text.find("port.ini"), std::string::npos) << text;
  fs::remove_all(dir);
}

TEST(DemoStartTest, AFailedStartIsReportedWithAFailureStatusAndTheFirstServerServesOn) {
  fs::path data = fs::temp_directory_path() / ("secdemo-taken-" + std::to_string(getpid()));
  fs::remove_all(data);
  {
    // Holds its port and the data folder through all the cases. The enclosing block ends it before
    // the folder is removed.
    TDemoProcess first(data.string());
    struct TCase {
      std::vector<std::string> args;
      std::string message;
    } cases[] = {
        {{"--port", std::to_string(first.Port())}, "Error: Could not bind socket"},
        {{"--port", "0", "--bind", "not-an-address"}, "Error: Invalid address"},
        {{"--port", "0", "--ssl-port", std::to_string(FreePort()), "--cert", "/nonexistent.pem",
          "--key", "/nonexistent.pem"},
         "Error: Cannot use the certificate file /nonexistent.pem"},
        {{"--port", "0", "--ssl-port", std::to_string(FreePort())}, "needs a certificate file"},
    };
    for (TCase& c : cases) {
      c.args.insert(c.args.end(), {"--data", data.string()});
      int rc = 0;
      // RunDemo reads until the output ends, so each of these starts has to give up by itself.
      std::string out = RunDemo(c.args, &rc);
      EXPECT_GT(rc, 0) << out;
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    // Four failed starts on the same data folder must have left the running server able to open
    // sessions.
    TBrowser b(first.Port());
    EXPECT_EQ(b.Page().Caption("lbStatus"), "not logged in");
  }
  fs::remove_all(data);
}

// A file that cannot be opened gives an empty string, so a test that checks for absent text should
// also check for some that is present.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The log lines that hold every one of `parts`.
std::vector<std::string> LinesWith(const std::string& log, std::vector<std::string> parts) {
  // Plain substring tests: the parts may stand in any order within the line, and no character in
  // them is special.
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    bool all = true;
    for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
    if (all) out.push_back(line);
  }
  return out;
}

TEST(DemoStartTest, ADatabaseThatCannotBeReadOrWrittenStopsTheStart) {
  fs::path data = fs::temp_directory_path() / ("secdemo-corrupt-" + std::to_string(getpid()));
  fs::remove_all(data);
  fs::create_directories(data);
  std::ofstream(data / "security.db") << "this is not a database";
  int rc = 0;
  std::string out = RunDemo({"--port", "0", "--data", data.string()}, &rc);
  // The start must fail by itself and say which file is at fault; the check on "serving on" rules
  // out a server that came up first.
  EXPECT_EQ(rc, 1) << out;
  EXPECT_NE(out.find("Error: The security database"), std::string::npos) << out;
  EXPECT_NE(out.find("security.db"), std::string::npos) << out;
  EXPECT_EQ(out.find("serving on"), std::string::npos) << out;
  fs::remove_all(data);
}

TEST(DemoStartTest, ABrokenSecurityDatabaseIsLoggedWithItsDetailAndShownWithout) {
  fs::path data = fs::temp_directory_path() / ("secdemo-broken-" + std::to_string(getpid()));
  fs::remove_all(data);
  fs::path logFile = fs::temp_directory_path() / ("secdemo-broken-" + std::to_string(getpid()) + ".log");
  fs::remove(logFile);
  {
    // The block around the server matters: its end stops the process, so the log is complete when
    // it is read below.
    TDemoProcess server(data.string(), {"--log-file", logFile.string()});
    // Broken while the server runs: the file is overwritten by one that is not a database.
    std::ofstream(data / "security.db", std::ios::trunc) << std::string(8192, 'x');
    THttpClient c(server.Port());
    for (int i = 0; i < 2; ++i) {  // and the server lives on
      THttpReply r = c.Request("GET", "/");
      EXPECT_EQ(r.status, 500);
      EXPECT_NE(r.body.find("configuration error"), std::string::npos) << r.body;
      // The answer must give away neither file names and paths nor anything about the database
      // behind the page.
      for (const char* detail : {"security.db", data.c_str(), "SQL", "sqlite", "Permissions"})
        EXPECT_EQ(r.body.find(detail), std::string::npos) << detail << "\n" << r.body;
    }
  }
  std::string log = ReadFile(logFile);
  // Two requests failed, so at least two lines must carry the detail that the pages left out.
  EXPECT_GE(LinesWith(log, {"[error]", "\"Permissions\"", "malformed"}).size(), 2u) << log;
  EXPECT_TRUE(LinesWith(log, {"[error] error"}).empty()) << log;  // the name says it once
  fs::remove(logFile);
  fs::remove_all(data);
}

TEST(DemoLogTest, ALoginLeavesAccessAndAuditLinesWithoutItsSecrets) {
  fs::path data = fs::temp_directory_path() / ("secdemo-log-" + std::to_string(getpid()));
  fs::remove_all(data);
  // The log file lies in the data folder, which therefore has to exist before the server starts.
  fs::create_directories(data);
  fs::path logFile = data / "server.log";
  std::string cookie;
  {
    TDemoProcess server(data.string(), {"--access-log", "--log-file", logFile.string()});
    TBrowser b(server.Port());
    b.TypeName("admin");
    // Posts the wrong password without the Login helper, so that exactly one refused attempt
    // reaches the audit log.
    THttpReply r = b.Submit("btLogin", "edName=admin&edPass=wrong-secret");
    EXPECT_EQ(r.status, 303);
    b.Login("admin", "admin");
    b.Logout();
    // The id given out at logout, the last one this browser held.
    cookie = b.Client().cookie;
  }
  std::string log = ReadFile(logFile);
  EXPECT_EQ(LinesWith(log, {"[audit]", "login refused: \"admin\" from 127.0.0.1"}).size(), 1u) << log;
  EXPECT_EQ(LinesWith(log, {"[audit]", "login accepted: \"admin\" from 127.0.0.1"}).size(), 1u) << log;
  EXPECT_EQ(LinesWith(log, {"[audit]", "logout: \"admin\" from 127.0.0.1"}).size(), 1u) << log;
  // time, client, method and path, status, bytes, duration, referer, user agent
  const std::regex access(
      "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+[-+][0-9]{2}:[0-9]{2} \\[access\\] info 127\\.0\\.0\\.1 "
      "\"POST /\" 303 [0-9]+ [0-9.]+ms \"[^\"]*\" \"[^\"]*\"$");
  int posts = 0;
  // The refused login, the accepted one and the logout are three full posts answered with 303. The
  // key-ups are posts too but are answered with 200, so the pattern leaves them out.
  for (const std::string& line : LinesWith(log, {"[access]", "POST /"}))
    posts += std::regex_search(line, access) ? 1 : 0;
  EXPECT_GE(posts, 3) << log;
  EXPECT_FALSE(LinesWith(log, {"[access]", "\"GET /\" 200"}).empty()) << log;
  // An empty cookie would make the text searched for below empty, and an empty text is found in
  // any log.
  ASSERT_FALSE(cookie.empty());
  for (const std::string& secret : {std::string("wrong-secret"), std::string("edPass"),
                                    cookie.substr(cookie.find('=') + 1), std::string("token")})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
  fs::remove_all(data);
}

// The item of `tree` shown as `caption` (under the item shown as `parent`, when given), as a
// tree click names it; empty when the page has none.
std::string ItemOf(const TPage& p, const std::string& tree, const std::string& caption,
                   const std::string& parent = "") {
  // The caption may be wrapped in a span. Captions go into the pattern as they are, so they must
  // hold no characters special to a regular expression.
  auto shown = [](const std::string& c) { return "(?:<span[^>]*>)?" + c + "(?:</span>)?</a>"; };
  // An item's element: its name, then the toggle and the picture, then its caption.
  auto item = [&](const std::string& c) {
    return "data-ks-item=\"([^\"]+)\"[^>]*>(?:<span[^>]*></span>)?(?:<img[^>]*>)?<a [^>]*>" +
           shown(c);
  };
  std::smatch m;
  // The tree's own list ends where its element does.
  if (!std::regex_search(p.html, m,
                         std::regex("id=\"" + tree + "\"[^>]*>([\\s\\S]*?)</ul></div>")))
    return {};
  std::string scope = m[1];
  if (!parent.empty()) {
    // The match results point into the searched string, so it is kept apart from scope, which is
    // overwritten with part of it.
    const std::string list = scope;
    if (!std::regex_search(list, m, std::regex(item(parent) + "<ul[^>]*>([\\s\\S]*?)</ul>")))
      return {};
    // The second group, because the parent's own name is the first. It ends at the first closing
    // list tag after the parent, which narrows the search to the items below it.
    scope = m[2];
  }
  // Without a parent the whole tree is searched and the first item in page order wins, which is
  // why a caption that occurs more than once needs its parent given.
  if (!std::regex_search(scope, m, std::regex(item(caption)))) return {};
  return m[1];
}

TEST(DemoLogTest, GrantsWithdrawalsMembershipAndPolicyChangesAreAudited) {
  fs::path data = fs::temp_directory_path() / ("secdemo-audit-" + std::to_string(getpid()));
  fs::remove_all(data);
  fs::create_directories(data);
  fs::path logFile = data / "server.log";
  {
    TDemoProcess server(data.string(), {"--log-file", logFile.string()});
    TBrowser b(server.Port());
    b.Login("admin", "admin");
    auto open = [&](const char* button) {
      ASSERT_EQ(b.Async(button, "click").status, 200);
      b.Reload();
    };
    // Clicks the tree item, or presses the button when `caption` is empty.
    struct TStep {
      // For an item, control is the tree and parent the item above it, or empty. For a button the
      // other two are empty.
      const char* control;
      const char* caption;
      const char* parent;
    };
    auto run = [&](std::initializer_list<TStep> steps) {
      for (const TStep& s : steps) {
        SCOPED_TRACE(std::string(s.control) + " " + s.caption);
        if (!*s.caption) {
          EXPECT_EQ(b.Submit(s.control).status, 303);
          continue;
        }
        // Looked up in the current page for each step, since the step before may have added,
        // removed or moved items.
        const std::string item = ItemOf(b.Page(), s.control, s.caption, s.parent);
        ASSERT_FALSE(item.empty()) << b.Page().html;
        const std::vector<std::string> params = {web::wire::kParamItem + item};
        EXPECT_EQ(b.Submit(s.control, "", web::wire::kKindItem, params).status, 303);
      }
    };
    open("btPermissions");
    // Each group selects on both sides and presses Add, then selects the new entry under its owner
    // and presses Remove. The first five steps, for example, grant Config to guest and withdraw it
    // again, which leaves one audit line for each.
    run({{"tvUsers", "guest", ""},
         {"tvPermissions", "Config", ""},
         {"btAddPermisson", "", ""},
         {"tvUsers", "Config", "guest"},
         {"btRemovePermission", "", ""},
         {"tvGroups", "Guests", ""},
         {"tvPermGroups", "Custom", ""},
         {"btAddPermGroup", "", ""},
         {"tvGroups", "Custom", "Guests"},
         {"btRemovePermGroup", "", ""},
         {"tvGroupMembers", "Users", ""},
         {"tvUserMembers", "guest", ""},
         {"btAddPermMembers", "", ""},
         {"tvGroupMembers", "guest", "Users"},
         {"btRemovePermMembers", "", ""},
         {"btClose", "", ""}});
    open("btFormPolicy");
    run({{"tvPolicies", "EnablePassword", ""}, {"btDelPolicy", "", ""}});
    // The name is sent by key-up before the button is pressed, in the same order as a login.
    ASSERT_EQ(b.Async("edAddPolicy", "keyup", "edAddPolicy=Reports").status, 200);
    ASSERT_EQ(b.Submit("btAddPolicy", "edAddPolicy=Reports").status, 303);
    run({{"btOK", "", ""}});
  }
  std::string log = ReadFile(logFile);
  for (const char* line :
       {R"(permission granted: "Config" to user "guest" by "admin" from 127.0.0.1)",
        R"(permission withdrawn: "Config" from user "guest" by "admin" from 127.0.0.1)",
        R"(permission granted: "Custom" to group "Guests" by "admin" from 127.0.0.1)",
        R"(permission withdrawn: "Custom" from group "Guests" by "admin" from 127.0.0.1)",
        R"(member added: "guest" to group "Users" by "admin" from 127.0.0.1)",
        R"(member removed: "guest" from group "Users" by "admin" from 127.0.0.1)",
        R"(policy deleted: "IWForm2/EnablePassword" by "admin" from 127.0.0.1)",
        R"(policy saved: "IWForm2/Reports" no action [] by "admin" from 127.0.0.1)"})
    EXPECT_EQ(LinesWith(log, {"[audit]", line}).size(), 1u) << line << "\n" << log;
  // One line for the policy added; the others were written back unchanged.
  EXPECT_EQ(LinesWith(log, {"[audit]", "policy saved: \"IWForm2/"}).size(), 1u) << log;
  fs::remove_all(data);
}

TEST(DemoLogTest, APolicyNamingAMissingControlIsWarnedOfOnce) {
  fs::path data = fs::temp_directory_path() / ("secdemo-missing-" + std::to_string(getpid()));
  fs::remove_all(data);
  int rc = -1;
  // Creates the databases and ends without serving, so the test can change a policy before any
  // server has read it.
  RunDemo({"--init", "--data", data.string()}, &rc);
  ASSERT_EQ(rc, 0);
  {
    db::RegisterSqliteDriver();
    db::TConnection conn(nullptr);
    conn.SetConnectionString("sqlite:" + (data / "security.db").string());
    // The policy now names one control the form has and one it does not.
    conn.ExecSQL("UPDATE Permissions SET Items = 'btChangePassword,btGone' "
                 "WHERE Permission = 'Password'");
  }
  fs::path logFile = data / "server.log";
  {
    TDemoProcess server(data.string(), {"--log-file", logFile.string()});
    TBrowser first(server.Port());
    // A second session builds the same form again; the warning must not be repeated for it.
    TBrowser second(server.Port());
    // The missing name must not weaken the rest of the policy: the control that does exist is
    // still hidden.
    EXPECT_TRUE(second.Page().Hidden("btChangePassword"));
  }
  std::string log = ReadFile(logFile);
  EXPECT_EQ(LinesWith(log, {"[error] warning", "TIWForm2", "\"Password\"", "\"btGone\""}).size(),
            1u)
      << log;
  EXPECT_TRUE(LinesWith(log, {"btChangePassword"}).empty()) << log;
  fs::remove_all(data);
}

TEST(DemoLogTest, ARefusedUserIsToldInAShortSentenceAndTheDetailIsLogged) {
  fs::path data = fs::temp_directory_path() / ("secdemo-refused-" + std::to_string(getpid()));
  fs::remove_all(data);
  fs::create_directories(data);
  fs::path logFile = data / "server.log";
  std::string page;
  {
    TDemoProcess server(data.string(), {"--log-file", logFile.string()});
    TBrowser b(server.Port());
    b.Login("admin", "admin");
    ASSERT_EQ(b.Async("btPermissions", "click").status, 200);
    b.Reload();
    ASSERT_EQ(b.Submit("btAddUser").status, 303);
    // Shows that the dialog for a new user is open before its fields are posted.
    ASSERT_NE(b.Page().Tag("edUserName"), "");
    // Login names are unique whatever their letter case.
    EXPECT_EQ(b.Submit("cbOK", "edUserName=ADMIN&edFullName=Twin&edPassword=violet+Tuesday+lantern&edVerify=violet+Tuesday+lantern").status,
              303);
    // Copied out because the browser ends with the block, and the block must end for the log to be
    // complete.
    page = b.Page().html;
  }
  EXPECT_NE(page.find("data-ks-alert=\"Another entry already has this login name.\""),
            std::string::npos)
      << page;
  // None of the database's own wording may reach the page; the log line below holds it together
  // with the control that was pressed.
  for (const char* detail : {"UNIQUE", "Users.", "constraint"})
    EXPECT_EQ(page.find(detail), std::string::npos) << detail;
  EXPECT_NE(page.find("id=\"edUserName\""), std::string::npos);  // the form stays to correct it
  std::string log = ReadFile(logFile);
  EXPECT_EQ(LinesWith(log, {"[error]", "cbOK", "UNIQUE constraint failed: Users.LoginName"}).size(),
            1u)
      << log;
  fs::remove_all(data);
}

TEST(DemoLogTest, ForwardedHeadersAreBelievedOnlyFromATrustedProxy) {
  fs::path data = fs::temp_directory_path() / ("secdemo-proxy-" + std::to_string(getpid()));
  struct TCase {
    std::vector<std::string> options;
    std::string client;
    bool secure;
  } cases[] = {
      {{}, "127.0.0.1", false},
      {{"--trusted-proxy", "192.0.2.1"}, "127.0.0.1", false},
      {{"--trusted-proxy", "192.0.2.1, 127.0.0.1"}, "203.0.113.7", true},
  };
  for (TCase& c : cases) {
    // A new folder for each case, so the log holds that case's single request.
    fs::remove_all(data);
    fs::create_directories(data);
    fs::path logFile = data / "server.log";
    c.options.insert(c.options.end(), {"--access-log", "--log-file", logFile.string()});
    std::string setCookie;
    {
      TDemoProcess server(data.string(), c.options);
      THttpClient client(server.Port());
      THttpReply r = client.Request(
          "GET", "/", "",
          "X-Forwarded-For: 198.51.100.1, 203.0.113.7\r\nX-Forwarded-Proto: https\r\n");
      EXPECT_EQ(r.status, 200);
      setCookie = r.Header("set-cookie");
    }
    std::string log = ReadFile(logFile);
    EXPECT_EQ(LinesWith(log, {"[access] info " + c.client + " \"GET /\" 200"}).size(), 1u)
        << c.options[0] << "\n" << log;
    // The forwarded scheme decides whether the cookie is marked Secure, since the connection to
    // the server itself is plain HTTP in all three cases.
    EXPECT_EQ(setCookie.find("; Secure") != std::string::npos, c.secure) << setCookie;
  }
  fs::remove_all(data);
}

using webtest::Shell;

TEST(DemoHttpsTest, ServesHttpsWithSecureCookiesHstsAndRedirectsPlainRequests) {
  fs::path data = fs::temp_directory_path() / ("secdemo-https-" + std::to_string(getpid()));
  fs::remove_all(data);
  fs::create_directories(data);
  std::string cert = (data / "cert.pem").string(), key = (data / "key.pem").string();
  ASSERT_EQ(webtest::MakeTestCertificate(cert, key), 0);
  // Chosen here because TDemoProcess learns just the plain port from the server's output.
  uint16_t sslPort = FreePort();
  fs::path logFile = data / "server.log";
  {
    TDemoProcess server(data.string(),
                        {"--ssl-port", std::to_string(sslPort), "--cert", cert, "--key", key,
                         "--redirect-http", "--hsts", "600", "--access-log", "--log-file",
                         logFile.string()});
    const std::string url = "https://127.0.0.1:" + std::to_string(sslPort) + "/";
    // The certificate is checked against itself: a real TLS client, nothing skipped.
    std::string head = Shell("curl -s --cacert " + cert + " -D - -o /dev/null " + url);
    EXPECT_NE(head.find("HTTP/1.1 200"), std::string::npos) << head;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(head, m, std::regex("[Ss]et-[Cc]ookie: ([^\r\n]*)"))) << head;
    EXPECT_NE(m[1].str().find("; Secure"), std::string::npos) << m[1];
    // The first letter is left out so that the header is found whether it is written with a
    // capital or not.
    EXPECT_NE(head.find("trict-Transport-Security: max-age=600"), std::string::npos) << head;

    THttpClient plain(server.Port());
    THttpReply r = plain.Request("GET", "/?a=1");
    EXPECT_EQ(r.status, 301);
    // The redirect goes to the HTTPS port and keeps the path and the query.
    EXPECT_EQ(r.Header("location"), url + "?a=1");
    // A plain answer must carry no session cookie, and the Strict-Transport-Security header
    // belongs to HTTPS answers.
    EXPECT_EQ(r.Header("set-cookie"), "");
    EXPECT_EQ(r.Header("strict-transport-security"), "");
  }
  std::string log = ReadFile(logFile);
  EXPECT_EQ(LinesWith(log, {"[access] info 127.0.0.1 \"GET /\" 200"}).size(), 1u) << log;
  // The request was for /?a=1, so this also shows that the access log leaves out the query.
  EXPECT_EQ(LinesWith(log, {"[access] info 127.0.0.1 \"GET /\" 301"}).size(), 1u) << log;
  fs::remove_all(data);
}

TEST(DemoCommandLineTest, HelpNamesThePortAndTheDataFolder) {
  int rc = -1;
  std::string out = RunDemo({"--help"}, &rc);
  EXPECT_EQ(rc, 0) << out;
  for (const char* option : {"--port", "--data", "--bind", "--version"})
    EXPECT_NE(out.find(option), std::string::npos) << option << out;
  out = RunDemo({"--version"}, &rc);
  EXPECT_EQ(rc, 0) << out;
  // Compared whole, so nothing but the name and version may be printed.
  EXPECT_EQ(out, std::string("secdemo ") + cmp::kPackageVersion + "\n");
  // Usage errors exit 2, as for every command-line tool.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--port", "70000"},
                                       {"--no-such-option"}, {"--port"}, {"--port", "x"}}) {
    // In turn: a port above 65535, an unknown option, an option without its value and a port that
    // is not a number.
    out = RunDemo(bad, &rc);
    EXPECT_EQ(rc, 2) << bad[0] << out;
  }
}

TEST(DemoCommandLineTest, InitKeepsExistingDatabases) {
  fs::path data = fs::temp_directory_path() / ("secdemo-init-" + std::to_string(getpid()));
  fs::remove_all(data);
  int rc = -1;
  std::string out = RunDemo({"--init", "--data", data.string()}, &rc);
  EXPECT_EQ(rc, 0) << out;
  // The two databases, security.db and contacts.db.
  EXPECT_NE(out.find("2 created"), std::string::npos) << out;
  auto stamp = fs::last_write_time(data / "security.db");
  out = RunDemo({"--init", "--data", data.string()}, &rc);
  EXPECT_NE(out.find("0 created"), std::string::npos) << out;
  // An unchanged time shows that the second run did not replace the file with an equal one.
  EXPECT_EQ(fs::last_write_time(data / "security.db"), stamp);
  for (const auto& e : fs::directory_iterator(data))
    EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
  fs::remove_all(data);
}

// A database made before the shared login throttle, one-time codes and the live sessions
// existed gets their tables, its rows kept.
TEST(DemoCommandLineTest, InitAddsTheNewerTablesToAnOlderDatabase) {
  fs::path data = fs::temp_directory_path() / ("secdemo-migrate-" + std::to_string(getpid()));
  fs::remove_all(data);
  int rc = -1;
  std::string out = RunDemo({"--init", "--data", data.string()}, &rc);
  ASSERT_EQ(rc, 0) << out;
  db::RegisterSqliteDriver();
  const std::string cs = "sqlite:" + (data / "security.db").string();
  // Runs a query whose result column is named n and returns that number. Each call sets up its own
  // connection, so it sees what the program has written since the last one.
  auto count = [&](const std::string& sql) {
    db::TConnection c(nullptr);
    c.SetConnectionString(cs);
    db::TQuery q(nullptr);
    q.SetConnection(&c);
    q.SetSQL(sql);
    q.Open();
    return q.FieldByName("n")->AsInteger();
  };
  const auto tables =
      "SELECT count(*) AS n FROM sqlite_master WHERE name IN ('LoginFailures', 'SecondFactors', "
      "'RecoveryCodes', 'LiveSessions')";
  {
    db::TConnection c(nullptr);
    c.SetConnectionString(cs);
    for (const char* t : {"LoginFailures", "SecondFactors", "RecoveryCodes", "LiveSessions"})
      c.ExecSQL(std::string("DROP TABLE ") + t);
    // Marks a row, so the test can tell an upgraded database from one made anew.
    c.ExecSQL("UPDATE Users SET FullName = 'kept' WHERE LoginName = 'user'");
  }
  // Lets go of the connections this process keeps for reuse, so that none opened earlier serves
  // the next count or stays open while the program changes the tables.
  db::TConnectionPool::ForConnectionString(cs)->Clear();
  // Makes sure the tables are really gone; otherwise finding four of them later would prove
  // nothing.
  ASSERT_EQ(count(tables), 0);
  db::TConnectionPool::ForConnectionString(cs)->Clear();
  out = RunDemo({"--init", "--data", data.string()}, &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("0 created"), std::string::npos) << out;
  EXPECT_EQ(count(tables), 4);
  EXPECT_EQ(count("SELECT count(*) AS n FROM Users WHERE FullName = 'kept'"), 1);
  db::TConnectionPool::ForConnectionString(cs)->Clear();
  fs::remove_all(data);
}

TEST(DemoCommandLineTest, ConcurrentFirstStartsLeaveOneWholeDatabase) {
  fs::path data = fs::temp_directory_path() / ("secdemo-race-" + std::to_string(getpid()));
  fs::remove_all(data);
  std::vector<std::pair<pid_t, int>> runs;
  // All four are started before any is waited for, so they meet in the same empty folder.
  for (int i = 0; i < 4; ++i) {
    int out = -1;
    pid_t pid = TDemoProcess::Spawn({"--init", "--data", data.string()}, out);
    runs.emplace_back(pid, out);
  }
  for (auto [pid, out] : runs) {
    std::string text;
    while (TDemoProcess::ReadSome(out, text, 30000)) {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A run that finds the databases already made by another must count that as success.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    close(out);
  }
  // No half-made .new file may remain once all the runs have ended.
  for (const auto& e : fs::directory_iterator(data))
    EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
  TDemoProcess server(data.string());
  TBrowser b(server.Port());
  b.Login("admin", "admin");
  EXPECT_EQ(b.Page().Caption("lbStatus"), "logged in");
  fs::remove_all(data);
}

TEST(DemoCommandLineTest, TheDataFolderAndItsFilesAreTheOwnersAloneWhateverTheUmask) {
  fs::path data = fs::temp_directory_path() / ("secdemo-mode-" + std::to_string(getpid()));
  fs::remove_all(data);
  // The server inherits this mask. With none in force, the modes found below are the ones the
  // program asks for, not what a stricter mask happened to leave.
  mode_t old = umask(0);
  {
    TDemoProcess server(data.string());
    TBrowser b(server.Port());
    b.Login("admin", "admin");  // opens the databases: their journals appear
    ASSERT_EQ(b.Page().Caption("lbStatus"), "logged in");
    // 0700 for the folder and, in the loop, 0600 for each file in it, the journals beside the
    // databases included.
    EXPECT_EQ(fs::status(data).permissions(), fs::perms::owner_all);
    int files = 0;
    for (const auto& e : fs::directory_iterator(data)) {
      EXPECT_EQ(e.status().permissions(), fs::perms::owner_read | fs::perms::owner_write)
          << e.path();
      ++files;
    }
    EXPECT_GE(files, 2);
  }
  umask(old);
  fs::remove_all(data);
}

TEST_F(DemoServerTest, PostsNamingAnotherSiteAreRefused) {
  TBrowser b(server->Port());
  for (const char* origin : {"http://evil.example", "null", "http://127.0.0.1.evil.example",
                             "https://127.0.0.1:1"}) {
    // The origins are another host, the word null, a host name that merely begins with the right
    // address, and the right address with another scheme and port. The header text needs its own
    // line end.
    THttpReply r = b.Async("edName", "keyup", "edName=x", std::string("Origin: ") + origin + "\r\n");
    EXPECT_EQ(r.status, 403) << origin << ": " << r.body;
  }
  // The page's own origin (and a client that sends none) pass on to the token check.
  EXPECT_EQ(b.Async("edName", "keyup", "edName=x", "Origin: http://127.0.0.1\r\n").status, 200);
  EXPECT_EQ(b.Async("edName", "keyup", "edName=x").status, 200);
}

}  // namespace
