// SPDX-License-Identifier: MIT
// From the designer to a login on the running demo: a policy composed in the policy designer
// is written to the demo's permission table, and the next login on the demo is under it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTreeWidget>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "../../demo/tests/DemoProcess.h"
#include "core/desktop/uFormPolicyDesigner.h"
#include "core/uFormPolicy.h"
#include "platform/components/StringList.h"
#include "platform/data/Connection.h"
#include "platform/data/DataSet.h"
#include "ksdesigner/DesignerWindow.h"
#include "platform/designer/Packages.h"
#include "platform/designer/Registry.h"
#include "platform/desktop/ModalDriver.h"
#include "platform/web/UrlCoding.h"
#include "platform/web/tests/PageClient.h"

namespace {

namespace fs = std::filesystem;

// Logs in on a new session of the demo and returns the page it then shows.
std::string LoginPage(uint16_t port, const std::string& name, const std::string& password) {
  // Each call makes its own client, so the demo sees a fresh login and not the state of an earlier
  // page.
  webtest::TPageClient client(port);
  // These are EXPECTs because gtest's fatal ASSERTs need a function returning void. After a
  // failure the helper goes on and returns whatever the client holds.
  EXPECT_EQ(client.Load().status, 200);
  std::string fields =
      "edName=" + web::http::UrlEncode(name) + "&edPass=" + web::http::UrlEncode(password);
  client.Async("edName", web::wire::kKindKeyUp, fields);
  // A good login is answered with 303, a redirect without the new page, so the page has to be
  // fetched by the second Load before Html is read.
  webtest::THttpReply r = client.Full("btLogin", web::wire::kKindClick, fields);
  EXPECT_EQ(r.status, 303) << r.body;
  client.Load();
  return client.Html();
}

// Reads the whole file unchanged, line ends included. A file that cannot be opened gives an empty
// string.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Looks for the opening tag with this id and then for the attribute inside that tag alone. An
// element missing from the page counts as hidden too, so a test that expects true should also show
// that the element, or the page around it, is there. The id goes into the pattern unescaped and
// has to be a plain identifier.
bool Hidden(const std::string& html, const std::string& id) {
  std::smatch m;
  if (!std::regex_search(html, m, std::regex("<[a-z]+ [^>]*\\bid=\"" + id + "\"[^>]*>")))
    return true;
  // The blank before and the blank, ">" or "=" after make this match the attribute itself: <span
  // id="lbHelp" hidden> matches, while type="hidden" and aria-hidden="true" do not.
  return std::regex_search(std::string(m[0]), std::regex("\\shidden(\\s|>|=)"));
}

// The policy rows of the demo's form: "name=items" per row, in key order.
std::string PolicyRows(const fs::path& db) {
  // Reads over a connection of its own, so the result is what stands in the database file and not
  // what the designer holds in memory.
  std::string out;
  auto conn = std::make_unique<db::TConnection>(nullptr);
  conn->SetConnectionString("sqlite:" + db.string());
  db::TQuery q(nullptr);
  q.SetConnection(conn.get());
  // The fixed order lets two results be compared as plain strings. A row whose Items is NULL drops
  // out as well, since a comparison with NULL is not true in SQL.
  q.SetSQL("SELECT \"Permission\", \"Items\" FROM \"Permissions\" WHERE \"Items\" <> '' "
           "ORDER BY \"Permission\"");
  q.Open();
  for (q.First(); !q.Eof(); q.Next())
    out += q.FieldByName("Permission")->AsString() + "=" + q.FieldByName("Items")->AsString() + ";";
  return out;
}

// The QApplication and the loaded packages are shared by the whole suite, while each test has its
// own directory for the form copy, the saved forms and the demo's data.
class DesignToDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps referring to argc and argv after its constructor returns, so they are
    // static and not locals of this function.
    static int argc = 1;
    static char name[] = "secdesign_e2e";
    static char* argv[] = {name, nullptr};
    // Has to be set before the QApplication is made, which picks its platform then. With
    // "offscreen" the windows need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(argc, argv);
    // The designer's settings (recent files) stay out of the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((fs::temp_directory_path() / "secdesign-e2e-settings").string()));
    for (const char* pkg : {KS_STD_PACKAGE, KS_SEC_PACKAGE}) {
      auto r = dsgn::LoadPackage(pkg);
      ASSERT_TRUE(r.Loaded) << r.Error;
    }
  }
  void SetUp() override {
    // Process id and test name keep parallel runs apart. A directory left by an earlier run with
    // the same id is removed first.
    dir = fs::temp_directory_path() /
          ("secdesign-e2e-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "forms");
  }
  // The demo process and the designer window are locals of the test body, so both are gone before
  // their directory is deleted.
  void TearDown() override { fs::remove_all(dir); }
  // Opens a copy of the demo's form in w, on the demo's security database in dir.
  void OpenDemoForm(ksd::TDesignerWindow& w) {
    fs::copy_file(fs::path(KS_SOURCE_DIR) / "demo/Unit2.json", dir / "Unit2.json");
    ASSERT_TRUE(w.OpenFile((dir / "Unit2.json").string()));
    cmp::TComponent* conn = w.GetRoot()->FindComponent("ADOConnection1");
    const cmp::TPropInfo* cs = conn->ClassInfo().FindProperty("ConnectionString");
    dsgn::GetPropertyEditor({conn}, *cs, &w)
        ->SetValue("sqlite:" + (dir / "Data/security.db").string());
  }
  // Runs "Edit Form Policy..." making a show/hide policy of the control.
  static void AddHidingPolicy(ksd::TDesignerWindow& w, const std::string& policy,
                              const std::string& control) {
    dsk::TModalAnswer answer, error;
    // The answer is set up before RunEditor, which does not return while the dialog is open. That
    // also keeps the locals captured by reference alive while the lambda runs.
    dsk::OnNextModal(&answer, [&](QWidget* win) {
      auto* f = dynamic_cast<secdesk::TfrmFormPolicy*>(win);
      if (!f) {  // an error instead of the policy designer
        error.Seen = true;
        error.Text = win->findChild<QLabel*>("qt_msgbox_label")
                         ? win->findChild<QLabel*>("qt_msgbox_label")->text()
                         : win->windowTitle();
        // Without closing the unexpected window its modal loop would go on and the test would
        // hang.
        win->close();
        return;
      }
      QTreeWidgetItem* p = f->AddPolicy(QString::fromStdString(policy));
      f->SetPolicyType(1);
      // The component tree has class names at the top and component names below them, so the
      // search has to be recursive.
      auto found = f->tvComponents->findItems(QString::fromStdString(control),
                                              Qt::MatchExactly | Qt::MatchRecursive);
      if (!found.isEmpty()) f->AddComponentTo(p, found[0]->text(0));
      // Only mrOk makes the property editor save the policies and write the table.
      f->SetModalResult(dsk::mrOk);
    });
    w.RunEditor(w.GetRoot()->FindComponent("vixFormPolicy1"), 0);
    // A failed ASSERT leaves this helper only, and the test that called it runs on.
    ASSERT_TRUE(answer.Seen);
    ASSERT_FALSE(error.Seen) << error.Text.toStdString();
  }

  static QApplication* app;
  fs::path dir;
};
QApplication* DesignToDemo::app = nullptr;

// The demo runs through the whole test, so the new row has to take effect without a restart. No
// user holds the permission "NobodyHoldsThis", so even admin loses the label.
TEST_F(DesignToDemo, PolicyComposedInTheDesignerHoldsAtTheNextLoginOnTheRunningDemo) {
  demotest::TDemoProcess demo((dir / "Data").string());
  EXPECT_FALSE(Hidden(LoginPage(demo.Port(), "admin", "admin"), "lbHelp"));
  ksd::TDesignerWindow w;
  OpenDemoForm(w);
  AddHidingPolicy(w, "NobodyHoldsThis", "lbHelp");
  EXPECT_TRUE(w.Document()->IsModified());
  EXPECT_TRUE(Hidden(LoginPage(demo.Port(), "admin", "admin"), "lbHelp"));
  // Shows that the login worked and only the label went: on a page without its controls, the check
  // above would pass too.
  EXPECT_FALSE(Hidden(LoginPage(demo.Port(), "admin", "admin"), "btPermissions"));
}

TEST_F(DesignToDemo, UndoOfAPolicyEditWritesThePermissionTableBack) {
  demotest::TDemoProcess demo((dir / "Data").string());
  const std::string before = PolicyRows(dir / "Data/security.db");
  ksd::TDesignerWindow w;
  OpenDemoForm(w);
  AddHidingPolicy(w, "NobodyHoldsThis", "lbHelp");
  const std::string after = PolicyRows(dir / "Data/security.db");
  EXPECT_NE(after.find("NobodyHoldsThis=lbHelp;"), std::string::npos) << after;
  EXPECT_TRUE(Hidden(LoginPage(demo.Port(), "admin", "admin"), "lbHelp"));

  // One undo has to take back the table rows together with the form's collection, so the label
  // shows again at the next login.
  w.Undo();
  EXPECT_EQ(PolicyRows(dir / "Data/security.db"), before);
  EXPECT_FALSE(Hidden(LoginPage(demo.Port(), "admin", "admin"), "lbHelp"));
  w.Redo();
  EXPECT_EQ(PolicyRows(dir / "Data/security.db"), after);
}

TEST_F(DesignToDemo, RenamedControlStaysHiddenByItsPolicyAtTheNextLogin) {
  { demotest::TDemoProcess init((dir / "Data").string()); }
  // The demo started and ended above leaves behind the database that the designer connects to.
  ksd::TDesignerWindow w;
  OpenDemoForm(w);
  // A control the form's code does not bind, so the form still runs after the rename.
  cmp::TComponent* label = w.PlaceComponent(*cmp::FindClass("TIWLabel"), nullptr, QPoint(20, 20));
  ASSERT_TRUE(label);
  cmp::SetPropValue(*label, "Caption", cmp::TValue(std::string("Notice")));
  w.Modified();
  // The designer chose this name. It is kept because the undo at the end has to bring it back into
  // the row.
  const std::string placed = label->GetName();
  AddHidingPolicy(w, "NobodyHoldsThis", placed);
  // Renaming through the property editor is what a user does, and it gives the registered rename
  // handler its chance to update the policies.
  dsgn::GetPropertyEditor({label}, dsgn::TComponentNameProperty::Info(), &w)->SetValue("lbNotice");
  EXPECT_NE(PolicyRows(dir / "Data/security.db").find("NobodyHoldsThis=lbNotice;"),
            std::string::npos);
  auto* fp = static_cast<sec::TvixFormPolicy*>(w.GetRoot()->FindComponent("vixFormPolicy1"));
  // The tree is saved from top to bottom, so the policy just added is the last item.
  sec::TvixPolicyItem* item = fp->GetPolicies()->Items(fp->GetPolicies()->Count() - 1);
  EXPECT_EQ(item->GetItems()->Items(), std::vector<std::string>{"lbNotice"});
  ASSERT_TRUE(w.Save((dir / "forms/Unit2.json").string()));

  // Started after the save, on the same data directory: it gets the renamed control from the form
  // file and the policy from the table.
  demotest::TDemoProcess demo((dir / "Data").string(), {"--forms", (dir / "forms").string()});
  std::string page = LoginPage(demo.Port(), "admin", "admin");
  // Needed ahead of the next check, because Hidden also returns true for a control that is not on
  // the page.
  EXPECT_NE(page.find("id=\"lbNotice\""), std::string::npos);
  EXPECT_TRUE(Hidden(page, "lbNotice"));

  // Undo of the rename puts the old name back in the row too.
  w.Undo();
  EXPECT_NE(PolicyRows(dir / "Data/security.db").find("NobodyHoldsThis=" + placed + ";"),
            std::string::npos);
}

TEST_F(DesignToDemo, FormFileLackingAPublishedComponentIsAClearErrorNotACrash) {
  std::string text = ReadText(fs::path(KS_SOURCE_DIR) / "demo/Unit2.json");
  // The quotes are part of the pattern, so longer names that merely contain this one stay as they
  // are.
  text = std::regex_replace(text, std::regex("\"ADOQuery1\""), "\"qrCustomers\"");
  std::ofstream(dir / "forms/Unit2.json", std::ios::binary) << text;
  demotest::TDemoProcess demo((dir / "Data").string(), {"--forms", (dir / "forms").string()});
  webtest::TPageClient client(demo.Port());
  webtest::THttpReply r = client.Load();
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("configuration error"), std::string::npos) << r.body;
  // Signal 0 delivers nothing and only tells whether the process exists. The new client below then
  // shows that it still answers.
  EXPECT_EQ(::kill(demo.Pid(), 0), 0);  // still serving
  EXPECT_EQ(webtest::TPageClient(demo.Port()).Load().status, 500);
}

}  // namespace
