// SPDX-License-Identifier: MIT
// From the designer to a login on the running demo: a policy composed in the policy designer
// is written to the demo's permission table, and the next login on the demo is under it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>
#include <filesystem>
#include <regex>

#include "../../demo/tests/DemoProcess.h"
#include "core/desktop/uFormPolicyDesigner.h"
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
  webtest::TPageClient client(port);
  EXPECT_EQ(client.Load().status, 200);
  std::string fields =
      "edName=" + web::http::UrlEncode(name) + "&edPass=" + web::http::UrlEncode(password);
  client.Async("edName", web::wire::kKindKeyUp, fields);
  webtest::THttpReply r = client.Full("btLogin", web::wire::kKindClick, fields);
  EXPECT_EQ(r.status, 303) << r.body;
  client.Load();
  return client.Html();
}

bool Hidden(const std::string& html, const std::string& id) {
  std::smatch m;
  if (!std::regex_search(html, m, std::regex("<[a-z]+ [^>]*\\bid=\"" + id + "\"[^>]*>")))
    return true;
  return std::regex_search(std::string(m[0]), std::regex("\\shidden(\\s|>|=)"));
}

TEST(DesignToDemoTest, PolicyComposedInTheDesignerHoldsAtTheNextLoginOnTheRunningDemo) {
  int argc = 1;
  char name[] = "secdesign_e2e";
  char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");  // no display in the test suite
  QApplication app(argc, argv);
  for (const char* pkg : {KS_STD_PACKAGE, KS_SEC_PACKAGE}) {
    auto r = dsgn::LoadPackage(pkg);
    ASSERT_TRUE(r.Loaded) << r.Error;
  }
  fs::path dir = fs::temp_directory_path() / ("secdesign-e2e-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    demotest::TDemoProcess demo((dir / "Data").string());
    EXPECT_FALSE(Hidden(LoginPage(demo.Port(), "admin", "admin"), "lbHelp"));

    fs::copy_file(fs::path(KS_SOURCE_DIR) / "demo/Unit2.json", dir / "Unit2.json");
    ksd::TDesignerWindow w;
    ASSERT_TRUE(w.OpenFile((dir / "Unit2.json").string()));
    cmp::TComponent* conn = w.GetRoot()->FindComponent("ADOConnection1");
    w.SelectComponent(conn);
    const cmp::TPropInfo* cs = conn->ClassInfo().FindProperty("ConnectionString");
    dsgn::GetPropertyEditor({conn}, *cs, &w)
        ->SetValue("sqlite:" + (dir / "Data/security.db").string());

    dsk::TModalAnswer answer;
    dsk::OnNextModal(&answer, [](QWidget* win) {
      auto* f = static_cast<secdesk::TfrmFormPolicy*>(win);
      QTreeWidgetItem* p = f->AddPolicy("NobodyHoldsThis");
      f->SetPolicyType(1);  // show/hide
      auto found = f->tvComponents->findItems("lbHelp", Qt::MatchExactly | Qt::MatchRecursive);
      if (!found.isEmpty()) f->AddComponentTo(p, found[0]->text(0));
      f->SetModalResult(dsk::mrOk);
    });
    w.RunEditor(w.GetRoot()->FindComponent("vixFormPolicy1"), 0);
    ASSERT_TRUE(answer.Seen);
    EXPECT_TRUE(w.Document()->IsModified());

    EXPECT_TRUE(Hidden(LoginPage(demo.Port(), "admin", "admin"), "lbHelp"));
    EXPECT_FALSE(Hidden(LoginPage(demo.Port(), "admin", "admin"), "btPermissions"));
  }
  fs::remove_all(dir);
}

}  // namespace
