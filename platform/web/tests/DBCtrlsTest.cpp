// SPDX-License-Identifier: MIT
// Data-aware controls on a real SQLite table.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/data/DB.h"
#include "platform/data/Driver.h"
#include "platform/data/sqlite/SqliteDriver.h"
#include "platform/web/AppForm.h"
#include "platform/web/DBCtrls.h"
#include "platform/web/SessionDriver.h"
#include "platform/web/SessionFold.h"

using namespace web;
namespace fs = std::filesystem;

namespace {

// Runs data-bound edits, labels, check boxes and a navigator against a small SQLite file, checking
// the row they show, what a post writes back and how the navigator moves. Setup builds a form with
// its connection, table and data source, seeds three rows and opens the table on the first. A
// session driver then posts field values, and the tests look at table state, field contents or
// rendered markup.
class DBCtrlsTest : public testing::Test {
 protected:
  void SetUp() override {
    db::RegisterSqliteDriver();
    // Process id and test name keep tests that run side by side off each other's database.
    dir = fs::temp_directory_path() /
          ("ksweb-db-" + std::to_string(getpid()) + "-" +
           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    BuildForm(true);
  }
  // The fixture's form; another one like it when not seeding.
  void BuildForm(bool seed) {
    // Overwrites the fixture's pointers without freeing an earlier form, so a caller that builds a
    // second one saves them first.
    form = new TIWAppForm(nullptr);
    conn = new db::TConnection(form);
    conn->SetConnectionString("sqlite:" + (dir / "t.db").string() + "?mode=rwc");
    // A second form opens the same file, where creating the table again would fail.
    if (seed) {
      conn->ExecSQL("CREATE TABLE Users (id INTEGER PRIMARY KEY, name TEXT, enabled TEXT, "
                    "active BOOLEAN)");
      // Ids follow the insert order, so ann is 1. The three spellings in enabled matter: 'T'
      // matches the checked value set below, while 'Y' needs a handler to count as ticked.
      conn->ExecSQL("INSERT INTO Users (name, enabled, active) VALUES ('ann', 'T', 1), "
                    "('bob', 'false', 0), ('cid', 'Y', 1)");
    }
    table = new db::TTable(form);
    table->SetConnection(conn);
    table->SetTableName("Users");
    source = new db::TDataSource(form);
    source->SetDataSet(table);
    // The name is also the key under which a post addresses the control; an empty field name
    // leaves it bound to no column.
    auto make = [this](auto* c, const char* name, const char* field) {
      c->SetName(name);
      c->SetDataSource(source);
      c->SetDataField(field);
      return c;
    };
    edName = make(new TIWDBEdit(form), "edName", "name");
    lbName = make(new TIWDBLabel(form), "lbName", "name");
    edNone = make(new TIWDBEdit(form), "edNone", "");
    cbEnabled = make(new TIWDBCheckBox(form), "cbEnabled", "enabled");
    cbEnabled->SetValueChecked("T");
    cbActive = make(new TIWDBCheckBox(form), "cbActive", "active");
    nav = new TIWDBNavigator(form);
    nav->SetName("nav");
    nav->SetDataSource(source);
    button = new TIWButton(form);
    button->SetName("btOK");
    // The click does nothing, so whatever a post changes comes from the field values sent with it.
    button->SetOnClick([](cmp::TObject*) {});
    form->Show();
    // Opened last, when the controls are already bound and the form is shown.
    table->Open();
  }
  void TearDown() override {
    // The form goes first, since its connection works on the file in that directory.
    delete form;
    fs::remove_all(dir);
  }
  std::string Html(const TIWControl* c) { return ToHtml(c->Render(form->RenderContext())); }

  TSessionDriver session;
  fs::path dir;
  TIWAppForm* form;
  db::TConnection* conn;
  db::TTable* table;
  db::TDataSource* source;
  TIWDBEdit *edName, *edNone;
  TIWDBLabel* lbName;
  TIWDBCheckBox *cbEnabled, *cbActive;
  TIWDBNavigator* nav;
  TIWButton* button;
};

TEST_F(DBCtrlsTest, ShowTheCurrentRowAndNothingWithoutAField) {
  EXPECT_EQ(edName->GetText(), "ann");
  EXPECT_NE(Html(edName).find("value=\"ann\""), std::string::npos);
  EXPECT_NE(Html(lbName).find(">ann</span>"), std::string::npos);
  EXPECT_EQ(edNone->GetText(), "");
  EXPECT_TRUE(cbEnabled->GetChecked());
  EXPECT_TRUE(cbActive->GetChecked());
  table->Close();
  EXPECT_EQ(edName->GetText(), "");  // a closed data set shows nothing
}

TEST_F(DBCtrlsTest, PostedTextIsWrittenOnlyWhenItChanged) {
  // Both boxes are sent because one left out counts as unticked, which would be a change of its
  // own. The text for edNone has no column to go to.
  session.Submit("btOK", "click",
                 {{"edName", "ann"}, {"edNone", "x"}, {"cbEnabled", "1"}, {"cbActive", "1"}});
  EXPECT_EQ(table->State(), db::dsBrowse);  // nothing differed
  session.Submit("btOK", "click", {{"edName", "anna"}, {"cbEnabled", "1"}, {"cbActive", "1"}});
  EXPECT_EQ(table->State(), db::dsEdit);
  EXPECT_EQ(table->FieldByName("name")->AsString(), "anna");
  table->Post();
  // Unticking writes the unchecked value the column takes.
  session.Submit("btOK", "click", {{"edName", "anna"}});
  EXPECT_EQ(table->FieldByName("enabled")->AsString(), "false");
  EXPECT_FALSE(table->FieldByName("active")->AsBoolean());
  table->Post();
  // A read-only edit writes nothing.
  edName->SetReadOnly(true);
  // The tick for cbEnabled differs from the stored 'false', so this post does carry a change
  // beside the refused name.
  session.Submit("btOK", "click", {{"edName", "hacked"}, {"cbEnabled", "1"}});
  EXPECT_EQ(table->FieldByName("name")->AsString(), "anna");
}

TEST_F(DBCtrlsTest, CheckBoxReadAndWriteCanBeMappedByTheHost) {
  cbEnabled->SetOnReadChecked([](cmp::TObject*, db::TField* f, bool& checked) {
    std::string v = f->AsString();
    checked = v == "T" || v == "Y" || v == "1";
  });
  table->Last();  // 'Y'
  EXPECT_TRUE(cbEnabled->GetChecked());
  // The handler already reads 'Y' as ticked, so setting true changes nothing and must not replace
  // 'Y' or start an edit.
  cbEnabled->SetChecked(true);
  EXPECT_EQ(table->State(), db::dsBrowse);
  cbEnabled->SetChecked(false);
  EXPECT_EQ(table->FieldByName("enabled")->AsString(), "false");
}

TEST_F(DBCtrlsTest, NavigatorMovesAndPostsAPendingEditFirst) {
  EXPECT_NE(Html(nav).find("title=\"First\" disabled"), std::string::npos);
  // One request carries both a changed name and the move: the name has to reach ann's row before
  // bob's is shown.
  TEventResult r = session.Async("nav", "nav", {{"edName", "ann2"}}, {"btn=next"});
  ASSERT_EQ(r.Status, TEventResult::Done) << r.Error;
  EXPECT_TRUE(r.Alert.empty()) << r.Alert;
  EXPECT_EQ(edName->GetText(), "bob");
  EXPECT_EQ(table->State(), db::dsBrowse);
  // The data edits that show the new row are in the answer.
  std::vector<std::string> ids;
  for (auto& u : r.Updates) ids.push_back(u.first);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "edName"), ids.end());
  session.Async("nav", "nav", {{"edName", "bob"}}, {"btn=first"});
  EXPECT_EQ(edName->GetText(), "ann2");  // the edit was posted before moving
  session.Async("nav", "nav", {{"edName", "ann2"}}, {"btn=last"});
  EXPECT_EQ(edName->GetText(), "cid");
  EXPECT_NE(Html(nav).find("title=\"Last\" disabled"), std::string::npos);
}

TEST_F(DBCtrlsTest, AFullDiskIsASentenceThatNamesNoTableOrFile) {
  // The file may not grow: a full disk, without filling one. The limit is a connection's, so
  // the pool keeps only the one that has it.
  db::TConnectionPool::ForConnectionString(conn->GetConnectionString())->Clear();
  // SQLite does not lower this limit below the file's present size, so 1 means no page more than
  // it has now.
  conn->ExecSQL("PRAGMA max_page_count = 1");
  // A name of 4096 characters does not fit in the pages already there, so saving it needs a new
  // one.
  TEventResult r = session.Async("nav", "nav", {{"edName", std::string(4096, 'x')}}, {"btn=next"});
  EXPECT_EQ(r.Alert, "The disk is full; nothing was saved.");
  conn->ExecSQL("PRAGMA max_page_count = 1000000");
  // Drops any edit still pending, so that the name read below is not the typed one.
  table->Cancel();
  table->First();
  EXPECT_EQ(table->FieldByName("name")->AsString(), "ann");  // nothing was written
}

TEST_F(DBCtrlsTest, AnIdleSessionsDataSetsMoveOnFromTheRowTheyShow) {
  session.Async("nav", "nav", {{"edName", "ann"}}, {"btn=next"});
  // Rendered first, so that there is something to drop.
  session.App().RenderActivePage();
  EXPECT_TRUE(session.App().DropRenderings());
  EXPECT_EQ(edName->GetText(), "bob");  // the row shown stays
  TEventResult r = session.Async("nav", "nav", {{"edName", "bob"}}, {"btn=next"});
  ASSERT_EQ(r.Status, TEventResult::Done) << r.Error;
  EXPECT_EQ(edName->GetText(), "cid");
  std::vector<std::string> ids;
  for (auto& u : r.Updates) ids.push_back(u.first);
  // With the earlier renderings gone, the edit must still be recognised as changed and sent.
  EXPECT_NE(std::find(ids.begin(), ids.end(), "edName"), ids.end());
  session.App().DropRenderings();
  session.Async("nav", "nav", {{"edName", "cid"}}, {"btn=prior"});
  EXPECT_EQ(edName->GetText(), "bob");
}

// A data set's place is state that no property holds: a form folds only while its data sets
// stand where a fresh form's do, and what its controls changed comes back on a fresh one.
TEST_F(DBCtrlsTest, AFormFoldsOnlyWhileItsDataSetsStandWhereAFreshOnesDo) {
  TIWAppForm* now = form;
  db::TTable* nowTable = table;
  TIWDBEdit* nowEdit = edName;
  BuildForm(false);
  // The second form belongs to this pointer and is freed when the test body ends; form is then set
  // back so that TearDown deletes the first one and not this one twice.
  std::unique_ptr<TIWAppForm> fresh(form);
  form = now;
  EXPECT_NE(TFoldedForm::Fold(*now, *fresh), nullptr);
  nowTable->Next();
  EXPECT_EQ(TFoldedForm::Fold(*now, *fresh), nullptr);  // another row
  // Back on the first row, so the pending edit alone is what prevents the next fold.
  nowTable->First();
  nowTable->Edit();
  EXPECT_EQ(TFoldedForm::Fold(*now, *fresh), nullptr);  // a pending edit
  nowTable->Cancel();
  nowEdit->SetVisible(false);
  nowEdit->SetHint("gone");
  auto folded = TFoldedForm::Fold(*now, *fresh);
  ASSERT_NE(folded, nullptr);
  // Visibility and hint make two; the text shown comes from the row and is not counted.
  EXPECT_EQ(folded->ChangeCount(), 2u);
  ASSERT_TRUE(folded->Unfold(*fresh));
  auto* again = dynamic_cast<TIWDBEdit*>(fresh->FindComponent("edName"));
  EXPECT_FALSE(again->GetVisible());
  EXPECT_EQ(again->GetHint(), "gone");
  EXPECT_EQ(again->GetText(), "ann");
  // The token comes across too, though the second form was built separately.
  EXPECT_EQ(fresh->Token(), now->Token());
}

TEST_F(DBCtrlsTest, ReadOnlyNavigatorMovesButDropsAPendingEdit) {
  // The edit is begun on the table directly, so it is pending before the navigator becomes
  // read-only and no posted value is involved.
  table->Edit();
  table->FieldByName("name")->SetAsString("left over");
  nav->SetReadOnly(true);
  ASSERT_EQ(session.Async("nav", "nav", {}, {"btn=next"}).Status, TEventResult::Done);
  EXPECT_EQ(edName->GetText(), "bob");
  EXPECT_EQ(table->State(), db::dsBrowse);
  session.Async("nav", "nav", {}, {"btn=first"});
  EXPECT_EQ(edName->GetText(), "ann");
  // A separate query reads the stored row, so the check does not rest on what the table object
  // holds.
  db::TQuery q(nullptr);
  q.SetConnection(conn);
  q.SetSQL("SELECT name FROM Users WHERE id = 1");
  q.Open();
  EXPECT_EQ(q.FieldByName("name")->AsString(), "ann");
}

}  // namespace
