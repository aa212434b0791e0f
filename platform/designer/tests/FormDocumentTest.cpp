// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "DesignTestClasses.h"
#include "platform/designer/FormDocument.h"
#include "platform/designer/Registry.h"

namespace dsgntest {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Hand-written layout: odd spacing, explicit defaults, keys out of declared order, a class no
// package knows for the form.
const char* const kForm = R"({"class": "TMyForm", "name": "MyForm",
  "properties": {"Width": 400, "Title": "Orders", "OnCreate": "MyFormCreate"},
  "components": [
    {"class": "TDtPanel", "name": "pnTop", "properties": {"Left": 8, "Top": 8, "Width": 300,
        "Height": 100, "Visible": true, "Font": {"Size": 10, "Name": "Tahoma"}},
     "components": [
       {"class": "TDtButton", "name": "btOK", "properties": {"Caption": "OK", "Left": 10,
          "OnClick": "btOKClick", "Lines": ["a", "b"], "Items": [{"Title": "one"}]}}]},
    {"class": "TDtLink",   "name": "lnk", "properties": {"Control": "btOK"}}
  ]}
)";

// Gives each test an empty registry with TDtForm as the one form class, and a directory of its
// own. The class TMyForm in kForm is not registered, so it is designed as a TDtForm while the
// document keeps the name from the file.
class FormDocumentTest : public ::testing::Test {
 protected:
  FormDocumentTest() {
    dsgn::ClearRegistry();
    dsgn::RegisterFormClass(TDtForm::StaticClass());
    // The process id and the test name keep apart runs that go on at the same time.
    dir = fs::temp_directory_path() /
          ("ksdesign-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  ~FormDocumentTest() override {
    dsgn::ClearRegistry();
    // The overloads taking an error code are used because a destructor must not throw; a failed
    // cleanup is ignored.
    std::error_code ec;
    // Gives the owner full rights on the directory again, without which its entries could not be
    // removed.
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }

  std::string WriteFile(const std::string& name, const std::string& text) {
    std::string path = (dir / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is handed out. Binary mode keeps the bytes exact for the comparisons.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir;
};

TEST_F(FormDocumentTest, OpensInDesigningStateWithoutRunningLoadedOrBindingHandlers) {
  auto doc = dsgn::TFormDocument::FromText(kForm, "my.json");
  EXPECT_EQ(doc->FormClassName(), "TMyForm");
  cmp::TComponent* root = doc->Root();
  // The file's class name and the class of the object differ here: TMyForm is only remembered,
  // TDtForm is what gets created.
  EXPECT_EQ(root->ClassName(), "TDtForm");
  EXPECT_TRUE(root->IsDesigning());
  auto* ok = dynamic_cast<TDtButton*>(root->FindComponent("btOK"));
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->IsDesigning());
  EXPECT_FALSE(ok->IsLoading());
  EXPECT_EQ(ok->FLoadedRuns, 0);
  // While designing, an event holds no callable handler, only the method name from the file, which
  // is read back separately.
  EXPECT_FALSE(static_cast<bool>(ok->GetOnClick()));
  EXPECT_EQ(ok->EventHandlerName("OnClick"), "btOKClick");
  // The parent follows from the nesting in the file, whereas the root finds the button by name
  // however deep it is nested.
  EXPECT_EQ(ok->GetParentComponent(), root->FindComponent("pnTop"));
  EXPECT_EQ(dynamic_cast<TDtLink*>(root->FindComponent("lnk"))->GetControl(), ok);
  EXPECT_FALSE(doc->IsModified());
}

TEST_F(FormDocumentTest, UnchangedFormIsWrittenBackByteForByte) {
  auto doc = dsgn::TFormDocument::FromText(kForm, "my.json");
  EXPECT_EQ(doc->Write(), kForm);
  // A change undone is no change.
  auto* ok = dynamic_cast<TDtButton*>(doc->Root()->FindComponent("btOK"));
  // Modified is judged by comparing with the text that was read, not by a flag set on each edit,
  // so putting OK back makes the document unmodified again.
  ok->SetCaption("Go");
  EXPECT_TRUE(doc->IsModified());
  ok->SetCaption("OK");
  EXPECT_EQ(doc->Write(), kForm);

  // The same in the layout the designer writes, where a change is found by the text alone,
  // and in that layout with one text spelled with an escape (the same form, another text).
  ok->SetCaption("Go");
  const std::string own = doc->Write();
  std::string escaped = own;
  escaped.replace(escaped.find("\"Go\""), 4, "\"\\u0047o\"");
  for (const std::string& text : {own, escaped}) {
    auto saved = dsgn::TFormDocument::FromText(text, "own.json");
    EXPECT_EQ(saved->Write(), text);
    auto* b = dynamic_cast<TDtButton*>(saved->Root()->FindComponent("btOK"));
    b->SetCaption("Stop");
    EXPECT_NE(saved->Write().find("\"Stop\""), std::string::npos);
    b->SetCaption("Go");
    // After the edit is taken back the original text returns, including its escape, and not a
    // freshly written equivalent.
    EXPECT_EQ(saved->Write(), text);
  }
}

// Covers the ways one key can change: replaced in place, dropped at its default, appended when
// new, and changed inside a nested object. Clearing an event's handler name drops its key as well.
TEST_F(FormDocumentTest, EditsChangeOnlyTheirOwnKeysAndKeepTheFilesOthers) {
  auto doc = dsgn::TFormDocument::FromText(kForm, "my.json");
  cmp::TComponent* root = doc->Root();
  auto* ok = dynamic_cast<TDtButton*>(root->FindComponent("btOK"));
  auto* top = dynamic_cast<TDtPanel*>(root->FindComponent("pnTop"));
  ok->SetCaption("Go");  // changed in place
  ok->SetLeft(0);        // back to its default: dropped
  ok->SetTop(30);        // new: appended
  top->GetFont()->SetSize(12);
  ok->SetEventHandlerName("OnClick", "");
  json j = json::parse(doc->Write());
  json expectOk = json::parse(R"({"Caption": "Go", "Lines": ["a", "b"], "Items": [{"Title": "one"}],
                                 "Top": 30})");
  // An ordered_json object compares its keys in sequence, so this also checks that Caption keeps
  // its place and Top comes last.
  EXPECT_EQ(j["components"][0]["components"][0]["properties"], expectOk);
  // The explicit default and the key order of the panel stay as the file had them.
  json expectTop = json::parse(R"({"Left": 8, "Top": 8, "Width": 300, "Height": 100,
                                  "Visible": true, "Font": {"Size": 12, "Name": "Tahoma"}})");
  EXPECT_EQ(j["components"][0]["properties"], expectTop);
  EXPECT_EQ(j["properties"], json::parse(kForm)["properties"]);
  // Reading what was written gives the same form.
  auto again = dsgn::TFormDocument::FromText(doc->Write(), "my.json");
  // A second read and write must reproduce the text, so the writer's output is stable.
  EXPECT_EQ(again->Write(), doc->Write());
}

// New names are the class name without its leading T plus a number, so the two added buttons
// become DtButton1 and DtButton2; btOK, though of the same class, uses up no number.
TEST_F(FormDocumentTest, AddedDeletedAndRenamedComponentsAreWritten) {
  auto doc = dsgn::TFormDocument::FromText(kForm, "my.json");
  cmp::TComponent* root = doc->Root();
  cmp::TComponent* top = root->FindComponent("pnTop");
  cmp::TComponent* added = doc->AddComponent(TDtButton::StaticClass(), top);
  EXPECT_EQ(added->GetName(), "DtButton1");
  EXPECT_TRUE(added->IsDesigning());
  // A control dropped on a button goes on the form instead.
  cmp::TComponent* onForm =
      doc->AddComponent(TDtButton::StaticClass(), root->FindComponent("btOK"));
  EXPECT_EQ(onForm->GetName(), "DtButton2");
  EXPECT_EQ(dsgn::DesignParent(onForm, root), root);
  root->FindComponent("lnk")->SetName("lnkOK");
  // Deleting the button also empties the link's reference, and as Control was the link's only
  // stored property, its properties object disappears from the output.
  doc->DeleteComponent(root->FindComponent("btOK"));
  json j = json::parse(doc->Write());
  // Three at the top level: the panel, the renamed link and DtButton2, which could not be placed
  // in a button.
  ASSERT_EQ(j["components"].size(), 3u);
  EXPECT_EQ(j["components"][0]["components"][0]["name"], "DtButton1");
  EXPECT_EQ(j["components"][0]["components"].size(), 1u);
  EXPECT_EQ(j["components"][1]["name"], "lnkOK");
  EXPECT_FALSE(j["components"][1].contains("properties"));  // its reference was cleared
  EXPECT_EQ(j["components"][2]["name"], "DtButton2");
}

// Restore works on the same root object, since the pointer taken before is still used afterwards.
// Other components must be looked up again by name, as the deleted ones are created anew.
TEST_F(FormDocumentTest, SnapshotRestoreUndoesAnyChange) {
  auto doc = dsgn::TFormDocument::FromText(kForm, "my.json");
  std::string before = doc->Snapshot();
  cmp::TComponent* root = doc->Root();
  doc->DeleteComponent(root->FindComponent("pnTop"));
  dynamic_cast<TDtForm*>(root)->SetTitle("Changed");
  doc->AddComponent(TDtLink::StaticClass(), nullptr);
  doc->Restore(before);
  EXPECT_EQ(doc->Write(), kForm);
  EXPECT_EQ(dynamic_cast<TDtLink*>(root->FindComponent("lnk"))->GetControl(),
            root->FindComponent("btOK"));
}

// Each row gives a faulty text and the component, property path and message part the error must
// carry. Nested properties are reported with a dotted path such as Font.Colour, and the names b1
// and B1 clash because case does not count.
TEST_F(FormDocumentTest, BadFilesSayWhereAndCreateNothing) {
  struct Case {
    const char* text;
    const char* component;
    const char* property;
    const char* what;
  } cases[] = {
      {R"({"class": "TMyForm", "components": [)", "", "", "not a form file"},
      {R"([1, 2])", "", "", "no form class"},
      {R"({"class": "TMyForm", "name": "F", "components": [{"class": "TDtButton", "name": "b1"},
          {"class": "TNoSuchClass", "name": "x1"}]})",
       "x1", "", "class TNoSuchClass is not registered"},
      {R"({"class": "TMyForm", "name": "F", "components": [{"class": "TDtButton", "name": "b1",
          "properties": {"Font": {"Colour": 1}}}]})",
       "b1", "Font.Colour", "no such property in class TDtFont"},
      {R"({"class": "TMyForm", "name": "F", "components": [{"class": "TDtButton", "name": "b1",
          "properties": {"Left": "ten"}}]})",
       "b1", "Left", "expected"},
      {R"({"class": "TMyForm", "name": "F", "components": [{"class": "TDtLink", "name": "l1",
          "properties": {"Control": "gone"}}]})",
       "l1", "Control", "component gone not found"},
      {R"({"class": "TMyForm", "name": "F", "components": [{"class": "TDtButton", "name": "b1"},
          {"class": "TDtButton", "name": "B1"}]})",
       "B1", "Name", "B1"},
  };
  // A property value nested a million deep is refused before anything copies or walks it.
  const std::string deep = R"({"class": "TMyForm", "name": "F", "components": [{"class": "TDtButton",
      "name": "b1", "properties": {"Lines": )" + std::string(1000000, '[') +
                           std::string(1000000, ']') + "}}]}";
  const std::vector<Case> more{{deep.c_str(), "", "", "nested deeper than 200 levels at line 2"}};
  // Taken before the first read; each failed read must bring the count back to it, so components
  // built before the error was found are destroyed again.
  int live = TLiveCount::Value();
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), more.begin(), more.end());
  for (const Case& c : all) {
    try {
      dsgn::TFormDocument::FromText(c.text, "bad.json");
      // Reached only if the read did not raise, and makes the test fail in that case.
      ADD_FAILURE() << "read: " << c.text;
    } catch (const dsgn::EDesignError& e) {
      EXPECT_EQ(e.File(), "bad.json");
      EXPECT_EQ(e.Component(), c.component) << e.what();
      EXPECT_EQ(e.Property(), c.property) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
      // Searching backwards from position 0 can match only at the start, so this requires the
      // message to begin with the file name.
      EXPECT_EQ(std::string(e.what()).rfind("bad.json", 0), 0u) << e.what();
    }
    EXPECT_EQ(TLiveCount::Value(), live) << c.text;
  }
}

TEST_F(FormDocumentTest, NoRegisteredFormClassIsReported) {
  dsgn::ClearRegistry();
  // With no form class registered there is nothing to design TMyForm as, so even a well-formed
  // text is refused.
  EXPECT_THROW(dsgn::TFormDocument::FromText(kForm, "my.json"), dsgn::EDesignError);
}

TEST_F(FormDocumentTest, SaveWritesTheFileAndSaveAsMovesTheDocument) {
  std::string path = WriteFile("form.json", kForm);
  auto doc = dsgn::TFormDocument::Open(path);
  doc->SaveToFile();
  EXPECT_EQ(ReadFile(path), kForm);
  dynamic_cast<TDtForm*>(doc->Root())->SetTitle("Invoices");
  std::string other = (dir / "other.json").string();
  // Saving under another name makes that the document's file and its text the new baseline. The
  // first file keeps its old contents, and the later save without a name goes to the new one.
  doc->SaveToFile(other);
  EXPECT_EQ(doc->FileName(), other);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(ReadFile(path), kForm);
  EXPECT_EQ(json::parse(ReadFile(other))["properties"]["Title"], "Invoices");
  // The saved text is the new baseline: saving again changes nothing.
  std::string saved = ReadFile(other);
  doc->SaveToFile();
  EXPECT_EQ(ReadFile(other), saved);
  EXPECT_EQ(dsgn::TFormDocument::Open(other)->Write(), saved);
}

// A failed save must change nothing: the file keeps its text, and the document keeps its edits,
// its modified state and its file name.
TEST_F(FormDocumentTest, ReadOnlyOrUnwritableFileIsRefusedAndKeepsTheEdits) {
  std::string path = WriteFile("form.json", kForm);
  auto doc = dsgn::TFormDocument::Open(path);
  dynamic_cast<TDtForm*>(doc->Root())->SetTitle("Invoices");
  // Takes away every write permission but leaves the file readable, so the comparison below can
  // still read it.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  try {
    doc->SaveToFile();
    ADD_FAILURE() << "saved a read-only file";
  } catch (const dsgn::EDesignError& e) {
    EXPECT_EQ(e.File(), path);
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFile(path), kForm);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(doc->FileName(), path);
  // The directory does not exist. The refused save must not move the document to the new name, or
  // the next plain save would go there.
  EXPECT_THROW(doc->SaveToFile((dir / "missing" / "x.json").string()), dsgn::EDesignError);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(doc->FileName(), path);
}

}  // namespace
}  // namespace dsgntest
