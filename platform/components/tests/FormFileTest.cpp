// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TestClasses.h"
#include "platform/components/FormFile.h"
#include "platform/components/FormWriter.h"
#include "platform/components/Resources.h"

using namespace cmp;
using namespace cmptest;

namespace {

// btOk refers to lbPanel, which comes later in the text, so the reference cannot be resolved while
// btOk is being read. Source names the root itself, and edInside sits one level deeper to tell
// parent from owner.
const char* kForm = R"({
  "class": "TTestForm", "name": "Form1",
  "components": [
    {"class": "TWidget", "name": "btOk",
     "properties": {"Caption": "OK", "Width": 80, "Mode": "mdOn", "Ratio": 1.5,
                    "Ref": "lbPanel", "OnClick": "btOkClick",
                    "Options": {"Column": "Login", "Source": "Form1"},
                    "Items": [{"Title": "FullAccess", "Names": ["edName", "edPass"]}],
                    "Lines": ["one", "two"]}},
    {"class": "TWidget", "name": "lbPanel",
     "components": [{"class": "TWidget", "name": "edInside"}]}
  ]})";

TEST(FormFileTest, ReadsPropertiesReferencesEventsAndFields) {
  TTestForm form(nullptr);
  ReadComponent(form, kForm);
  EXPECT_EQ(form.GetName(), "Form1");
  ASSERT_NE(form.btOk, nullptr);
  TWidget& ok = *form.btOk;
  EXPECT_EQ(ok.GetCaption(), "OK");
  EXPECT_EQ(ok.GetWidth(), 80);
  EXPECT_EQ(ok.GetMode(), mdOn);
  EXPECT_EQ(ok.GetRatio(), 1.5);
  EXPECT_EQ(ok.GetRef(), form.FindComponent("lbPanel"));  // resolved after the whole file
  EXPECT_EQ(ok.FOptions.GetColumn(), "Login");
  EXPECT_EQ(ok.FOptions.GetSource(), &form);
  ASSERT_EQ(ok.FItems.Count(), 1);
  EXPECT_EQ(static_cast<TItem*>(ok.FItems.Items(0))->FNames.GetCommaText(), "edName,edPass");
  EXPECT_EQ(ok.FLines.Count(), 2);
  ASSERT_TRUE(ok.GetOnClick());
  // Calling the event proves that the handler name was bound to this form instance, since the
  // click lands in its own list.
  ok.GetOnClick()(&ok);
  EXPECT_EQ(form.clicks, std::vector<TObject*>{&ok});
  auto* inside = static_cast<TWidget*>(form.FindComponent("edInside"));
  ASSERT_NE(inside, nullptr);
  // Nesting in the text sets only the parent: the root form owns edInside, while lbPanel is its
  // parent.
  EXPECT_EQ(inside->Owner(), &form);
  EXPECT_EQ(inside->GetParentComponent(), form.FindComponent("lbPanel"));
  // Loaded must run once for each component, however many references and nested parts it has.
  EXPECT_EQ(ok.loadedCount, 1);
  EXPECT_FALSE(ok.IsLoading());
  EXPECT_FALSE(form.IsLoading());
}

TEST(FormFileTest, RoundTripWritesOnlyNonDefaults) {
  TTestForm form(nullptr);
  ReadComponent(form, kForm);
  form.btOk->SetVisible(true);    // the default: not written
  form.btOk->SetSecret(true);     // not stored
  form.btOk->FOptions.SetColumn("UserName");  // back to its default
  std::string text = WriteComponent(form);
  auto j = nlohmann::json::parse(text);
  auto props = j["components"][0]["properties"];
  EXPECT_FALSE(props.contains("Visible"));
  EXPECT_FALSE(props.contains("Secret"));
  // Column equals its registered default again, so it is left out, while Options itself stays
  // because Source is still set.
  EXPECT_FALSE(props["Options"].contains("Column"));
  EXPECT_EQ(props["OnClick"], "btOkClick");
  EXPECT_EQ(props["Mode"], "mdOn");
  EXPECT_FALSE(j["components"][1].contains("properties"));  // all defaults, empty caption
  EXPECT_EQ(j["components"][1]["components"][0]["name"], "edInside");

  TTestForm again(nullptr);
  ReadComponent(again, text);
  // Writing what was just read must give the same text, so nothing is lost or reordered between
  // the two passes.
  EXPECT_EQ(WriteComponent(again), text);
  EXPECT_EQ(again.btOk->GetWidth(), 80);
  // The text held no Column, so this value comes from the initializer of TOptions. Omitting
  // defaults works only while initial and registered values agree.
  EXPECT_EQ(again.btOk->FOptions.GetColumn(), "UserName");
  EXPECT_TRUE(again.btOk->GetVisible());
  EXPECT_EQ(static_cast<TWidget*>(again.FindComponent("lbPanel"))->GetCaption(), "");
}

TEST(FormFileTest, ReadsFromResourceAndCreatesRootByClass) {
  RegisterResource("TestForm.json", kForm);
  TTestForm form(nullptr);
  // The resource was registered as TestForm.json, so its name is matched without regard to case.
  ReadComponentResource(form, "TESTFORM.JSON");
  EXPECT_NE(form.btOk, nullptr);
  // The class name in the text decides what is created. With a null owner the caller must free the
  // result, hence the unique_ptr.
  std::unique_ptr<TComponent> made(CreateComponentFromText(kForm, nullptr));
  EXPECT_EQ(made->ClassName(), "TTestForm");
  // The count is btOk, lbPanel and the nested edInside, as the root owns all three.
  EXPECT_EQ(made->ComponentCount(), 3);
}

// Resources are parsed once; a resource registered again, or whose text changed where it
// lies, is read as it now stands, and a bad one is refused every time.
TEST(FormFileTest, ResourceReadAgainFollowsItsText) {
  std::string text = kForm;
  RegisterResource("Changing.json", text);
  for (int i = 0; i < 2; ++i) {
    TTestForm form(nullptr);
    ReadComponentResource(form, "Changing.json");
    EXPECT_EQ(form.btOk->GetCaption(), "OK");
  }
  text.replace(text.find(R"("OK")"), 4, R"("No")");  // same place, same length
  {
    TTestForm form(nullptr);
    ReadComponentResource(form, "Changing.json");
    EXPECT_EQ(form.btOk->GetCaption(), "No");
  }
  const std::string bad = R"({"class": "TTestForm", "components": [)";
  RegisterResource("Changing.json", bad);
  for (int i = 0; i < 2; ++i) {
    TTestForm form(nullptr);
    EXPECT_THROW(ReadComponentResource(form, "Changing.json"), EReadError);
    EXPECT_EQ(form.ComponentCount(), 0);
  }
}

struct BadCase {
  const char* name;
  std::string text;
  const char* expect;  // part of the message
};

// GoogleTest finds this by overload and prints the short case name instead of the bytes of the
// struct.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadFormFile : public testing::TestWithParam<BadCase> {};

// w1 is valid and comes before the faulty w2, so a component already exists when the read fails
// and has to be removed again. The form is named F, which is why expected messages begin with
// F.w2.
std::string WithWidget(const std::string& props) {
  return R"({"class":"TTestForm","name":"F","components":[{"class":"TWidget","name":"w1"},)"
         R"({"class":"TWidget","name":"w2","properties":)" + props + "}]}";
}

// Components placed one in another, levels deep, each named cN.
std::string Nested(int levels) {
  std::string text = R"({"class":"TTestForm","components":[{"class":"TWidget","name":"btOk"},)";
  for (int i = 0; i < levels; ++i)
    text += R"({"class":"TWidget","name":"c)" + std::to_string(i) + R"(","components":[)";
  text += R"({"class":"TWidget","x":0})";
  for (int i = 0; i < levels; ++i) text += "]}";
  return text + "]}";
}

TEST_P(BadFormFile, IsRefusedAndLeavesNothing) {
  TTestForm form(nullptr);
  try {
    ReadComponent(form, GetParam().text);
    // FAIL returns from the test at once, so the checks below run only after a refusal. An
    // exception of another type is not caught here and fails the test too.
    FAIL() << "accepted";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().expect), std::string::npos) << e.what();
  }
  EXPECT_EQ(form.ComponentCount(), 0);
  // w1 and w2 do not fill this field, but the case that names a plain TComponent btOk must not
  // leave a pointer of the wrong class in it.
  EXPECT_EQ(form.btOk, nullptr);
  EXPECT_FALSE(form.IsLoading());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFormFile,
    testing::Values(
        BadCase{"NotJson", R"({"class": "TTestForm", )", "column 24"},
        BadCase{"UnknownClass", R"({"class":"TTestForm","components":[{"class":"TNope","name":"x"}]})",
                "TNope"},
        BadCase{"UnknownProperty", WithWidget(R"({"Colour": 1})"), "F.w2.Colour"},
        BadCase{"WrongKind", WithWidget(R"({"Width": "wide"})"), "F.w2.Width: expected integer"},
        BadCase{"BadEnum", WithWidget(R"({"Mode": "mdSideways"})"), "F.w2.Mode"},
        BadCase{"NestedWrongKind", WithWidget(R"({"Options": {"Column": 3}})"), "F.w2.Options.Column"},
        BadCase{"MissingReference", WithWidget(R"({"Ref": "ghost"})"), "F.w2.Ref: component ghost"},
        BadCase{"UnknownHandler", WithWidget(R"({"OnClick": "nothing"})"), "F.w2.OnClick"},
        BadCase{"HandlerOfOtherType", WithWidget(R"({"OnClick": "OnOther"})"), "does not fit"},
        BadCase{"DuplicateName",
                R"({"class":"TTestForm","components":[{"class":"TWidget","name":"a"},{"class":"TWidget","name":"A"}]})",
                "already exists"},
        BadCase{"FieldOfWrongClass",
                R"({"class":"TTestForm","components":[{"class":"TComponent","name":"btOk"}]})",
                "btOk"},
        BadCase{"WrongRootClass", R"({"class":"TWidget"})", "TWidget"},
        BadCase{"PublishedComponentMissing", R"({"class":"TTestForm","name":"F"})",
                "Error reading F: the form file has no component btOk, which class TTestForm"},
        // Nesting past the limit is refused where it starts, before anything recurses.
        BadCase{"DeepValue",
                WithWidget(R"({"Lines": )" + std::string(1000000, '[') +
                           std::string(1000000, ']') + "}"),
                "nested deeper than 200 levels at line 1, column 329"},
        BadCase{"DeepComponents", Nested(30000), "nested deeper than 200 levels at line 1"},
        BadCase{"ComponentsJustTooDeep", Nested(99), "nested deeper than 200"},
        BadCase{"NestedComponentError",
                R"({"class":"TTestForm","name":"F","components":[{"class":"TWidget","name":"btOk"},
                    {"class":"TWidget","name":"a","components":[{"class":"TWidget","name":"b",
                     "properties":{"Items":[{"Title":1}]}}]}]})",
                "Error reading F.a.b.Items[0].Title: expected text"},
        BadCase{"NestedAtTheLimitButWrong", Nested(98), "c97.TWidget: unknown key"}),
    [](const auto& info) { return info.param.name; });

TEST(FormFileTest, TextWrittenAsItGoesIsTheTreesText) {
  // WriteComponent writes one node at a time; its text must be the whole tree's dump, byte
  // for byte, whatever the values hold.
  TTestForm form(nullptr);
  ReadComponent(form, kForm);
  form.btOk->SetCaption("Qu\"ote\\ tab\t line\n \x01 \xC3\xA4 \xF0\x9F\x94\x92");
  form.btOk->SetWidth(-7);
  form.btOk->SetRatio(1e-300);
  TTestForm empty(nullptr);
  TTestForm deep(nullptr);
  TComponent* parent = &deep;
  for (int i = 0; i < 40; ++i) {
    auto* w = new TWidget(&deep);
    w->SetName("c" + std::to_string(i));
    w->SetParentComponent(parent);
    parent = w;
  }
  for (TComponent* root : std::initializer_list<TComponent*>{&form, &empty, &deep})
    for (unsigned indent : {1u, 2u, 4u})
      EXPECT_EQ(TFormWriter(*root).WriteText(indent), TFormWriter(*root).Write().dump(indent))
          << root->GetName() << " indent " << indent;
  form.btOk->SetCaption("bad \xC3");  // not UTF-8: refused as the tree's dump refuses it
  EXPECT_THROW(WriteComponent(form), std::exception);
}

TEST(FormFileTest, ComponentsPlacedDeepestThatStillReadBack) {
  // Placed one in another as deep as a file may hold: written and read back; one more level
  // is refused by the writer, naming the component.
  auto chain = [](TTestForm& form, int levels) {
    TComponent* parent = &form;
    for (int i = 0; i < levels; ++i) {
      auto* w = new TWidget(&form);
      w->SetName("c" + std::to_string(i));
      w->SetParentComponent(parent);
      parent = w;
    }
    (new TWidget(&form))->SetName("btOk");
  };
  TTestForm deep(nullptr);
  chain(deep, 95);
  TTestForm again(nullptr);
  ReadComponent(again, WriteComponent(deep));
  EXPECT_EQ(again.ComponentCount(), 96);
  EXPECT_EQ(again.FindComponent("c94")->GetParentComponent(), again.FindComponent("c93"));
  TTestForm tooDeep(nullptr);
  chain(tooDeep, 97);
  try {
    WriteComponent(tooDeep);
    FAIL() << "written";
  } catch (const EWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("c96"), std::string::npos) << e.what();
  }
}

}  // namespace
