// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "DesignTestClasses.h"
#include "platform/designer/Registry.h"

namespace dsgntest {
namespace {

using dsgn::TPropertyAttributes;

// A component editor whose single verb is a label, so a test can tell from GetVerb which
// registration was chosen. The verb index is ignored.
class TNamedEditor : public dsgn::TComponentEditor {
 public:
  TNamedEditor(cmp::TComponent* c, dsgn::IDesigner* d, std::string name)
      : TComponentEditor(c, d), FName(std::move(name)) {}
  int GetVerbCount() override { return 1; }
  std::string GetVerb(int) override { return FName; }

 private:
  std::string FName;
};

// The name is captured by value because the registry keeps the factory after this call has
// returned, and each editor made gets its own copy.
dsgn::TComponentEditorFactory Named(std::string name) {
  return [name](cmp::TComponent* c, dsgn::IDesigner* d) {
    return std::make_unique<TNamedEditor>(c, d, name);
  };
}

// Answers GetValue with its tag in place of the property's real value, which shows which
// registration made the editor.
class TTaggedProperty : public dsgn::TStringProperty {
 public:
  TTaggedProperty(dsgn::IDesigner* d, std::vector<cmp::TPersistent*> o, const cmp::TPropInfo& p,
                  std::string tag)
      : TStringProperty(d, std::move(o), p), FTag(std::move(tag)) {}
  std::string GetValue() override { return FTag; }

 private:
  std::string FTag;
};

dsgn::TPropertyEditorFactory Tagged(std::string tag) {
  return [tag](dsgn::IDesigner* d, std::vector<cmp::TPersistent*> o, const cmp::TPropInfo& p) {
    return std::make_unique<TTaggedProperty>(d, std::move(o), p, tag);
  };
}

// A form with a panel, two buttons and a link, and a recording designer over it. The registry is
// shared by the whole process, so it is emptied before and after each test and only the test's own
// registrations, plus the built-in fallbacks, take part.
class EditorsTest : public ::testing::Test {
 protected:
  EditorsTest() : designer(&form) {
    dsgn::ClearRegistry();
    // Created with the form as owner and held here as plain pointers; the fixture never deletes
    // them. The creation order is also the order in which the reference list later offers their
    // names.
    panel = new TDtPanel(&form);
    panel->SetName("pnMain");
    button = new TDtButton(&form);
    button->SetName("btOK");
    button2 = new TDtButton(&form);
    button2->SetName("btCancel");
    link = new TDtLink(&form);
    link->SetName("lnk");
    form.SetName("Form1");
  }
  ~EditorsTest() override { dsgn::ClearRegistry(); }

  // Looks the property up in the class of the first object only, so the selection must not be
  // empty and that class must have the property.
  std::unique_ptr<dsgn::TPropertyEditor> Editor(std::vector<cmp::TPersistent*> sel,
                                                const char* prop) {
    const cmp::TPropInfo* p = sel.front()->ClassInfo().FindProperty(prop);
    EXPECT_NE(p, nullptr) << prop;
    return dsgn::GetPropertyEditor(sel, *p, &designer);
  }

  // Declared before the designer, which receives its address in the constructor, so the form is
  // built first and destroyed last.
  TDtForm form{nullptr};
  TTestDesigner designer;
  TDtPanel* panel;
  TDtButton* button;
  TDtButton* button2;
  TDtLink* link;
};

// The button matches all four registrations: the two for its own class are nearest and the later
// of them wins. The panel has none of its own and takes the one for TDtControl, one step up. The
// link is no control and is left with TComponent, whose late registration does not help it against
// nearer classes.
TEST_F(EditorsTest, ComponentEditorOfNearestRegisteredClassWinsAndLaterOfEqualsWins) {
  dsgn::RegisterComponentEditor(TDtControl::StaticClass(), Named("control"));
  dsgn::RegisterComponentEditor(TDtButton::StaticClass(), Named("button-first"));
  dsgn::RegisterComponentEditor(TDtButton::StaticClass(), Named("button"));
  dsgn::RegisterComponentEditor(cmp::TComponent::StaticClass(), Named("any"));
  struct Case {
    cmp::TComponent* comp;
    const char* verb;
  } cases[] = {{button, "button"}, {panel, "control"}, {link, "any"}};
  for (const Case& c : cases)
    EXPECT_EQ(dsgn::GetComponentEditor(c.comp, &designer)->GetVerb(0), c.verb) << c.comp->GetName();
}

TEST_F(EditorsTest, ComponentWithoutRegisteredEditorGetsDefaultEditorWithNoVerbs) {
  auto ed = dsgn::GetComponentEditor(link, &designer);
  EXPECT_NE(dynamic_cast<dsgn::TDefaultEditor*>(ed.get()), nullptr);
  EXPECT_EQ(ed->GetVerbCount(), 0);
}

// Specificity is compared by class first and by property name second. For the panel's Caption, the
// unnamed TDtPanel entry therefore beats the named TDtControl one, while the button, which
// TDtPanel does not cover, gets the named one.
TEST_F(EditorsTest, PropertyEditorMostSpecificRegistrationWins) {
  dsgn::RegisterPropertyEditor(dsgn::StringType(), nullptr, "", Tagged("any string"));
  dsgn::RegisterPropertyEditor(dsgn::StringType(), &TDtControl::StaticClass(), "",
                               Tagged("control"));
  // Written in lower case on purpose: it has to match the property Caption, so names are compared
  // without regard to case.
  dsgn::RegisterPropertyEditor(dsgn::StringType(), &TDtControl::StaticClass(), "caption",
                               Tagged("control caption"));
  dsgn::RegisterPropertyEditor(dsgn::StringType(), &TDtPanel::StaticClass(), "", Tagged("panel"));
  dsgn::RegisterPropertyEditor({cmp::TPropKind::Collection, &cmp::TCollection::StaticClass()},
                               nullptr, "", Tagged("collection"));
  struct Case {
    cmp::TPersistent* obj;
    const char* prop;
    const char* value;
  } cases[] = {
      {button, "Caption", "control caption"},  // named beats unnamed on the same class
      {panel, "Caption", "panel"},             // the nearer class wins over the property name
      {&form, "Title", "any string"},
      {button->GetFont(), "Name", "any string"},
      {button, "Items", "collection"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Editor({c.obj}, c.prop)->GetValue(), c.value) << c.obj->ClassName() << "." << c.prop;
  // A type with another class does not apply.
  dsgn::ClearRegistry();
  // TDtItem is the class of the items, not of the collection, so the entry does not fit and the
  // built-in editor answers with the class name in parentheses.
  dsgn::RegisterPropertyEditor({cmp::TPropKind::Collection, &TDtItem::StaticClass()}, nullptr, "",
                               Tagged("wrong class"));
  EXPECT_EQ(Editor({button}, "Items")->GetValue(), "(TCollection)");
}

TEST_F(EditorsTest, StringPropertyEditsEverySelectedComponent) {
  button->SetCaption("OK");
  button2->SetCaption("Cancel");
  auto ed = Editor({button, button2}, "Caption");
  EXPECT_FALSE(ed->AllEqual());
  // When the values differ, the editor shows that of the first selected object.
  EXPECT_EQ(ed->GetValue(), "OK");
  ed->SetValue("Go");
  EXPECT_EQ(button->GetCaption(), "Go");
  EXPECT_EQ(button2->GetCaption(), "Go");
  EXPECT_TRUE(ed->AllEqual());
  // Two buttons were changed by one SetValue, yet the designer is told once.
  EXPECT_EQ(designer.modified, 1);
}

// Surrounding blanks are dropped from a number, but trailing letters or an empty text are refused.
// Booleans and enum names are taken in any case and shown in their registered spelling: ALRIGHT
// comes back as alRight.
TEST_F(EditorsTest, TypedEditorsParseOrRefuseText) {
  struct Case {
    const char* prop;
    const char* text;
    bool ok;
    const char* shown;
  } cases[] = {
      {"Left", " 42 ", true, "42"},
      {"Left", "4x", false, "0"},
      {"Left", "", false, "0"},
      {"Visible", "false", true, "False"},
      {"Align", "ALRIGHT", true, "alRight"},
      {"Align", "alUp", false, "alNone"},
      {"OnClick", "btOKClick", true, "btOKClick"},
      {"OnClick", "not a name", false, ""},
  };
  for (const Case& c : cases) {
    // A fresh button for each row, so the value shown after a refusal is the default and not what
    // an earlier row left.
    TDtButton b(nullptr);
    auto ed = Editor({&b}, c.prop);
    if (c.ok)
      EXPECT_NO_THROW(ed->SetValue(c.text)) << c.prop << "=" << c.text;
    else
      EXPECT_THROW(ed->SetValue(c.text), cmp::EPropertyError) << c.prop << "=" << c.text;
    // Checked after a refusal as well: a text that raises must leave the property as it was.
    EXPECT_EQ(ed->GetValue(), c.shown) << c.prop << "=" << c.text;
  }
}

TEST_F(EditorsTest, ValueListsOfferEnumNamesFittingComponentsAndUsedHandlers) {
  auto values = [](dsgn::TPropertyEditor& ed) {
    std::vector<std::string> v;
    ed.GetValues([&](const std::string& s) { v.push_back(s); });
    return v;
  };
  auto align = Editor({button}, "Align");
  EXPECT_TRUE(align->GetAttributes().Contains(dsgn::paValueList));
  EXPECT_TRUE(align->GetAttributes().Contains(dsgn::paSortList));
  // The values come in declared order although paSortList is set; sorted by name, alLeft would be
  // first. Sorting is left to whoever shows the list.
  EXPECT_EQ(values(*align), (std::vector<std::string>{"alNone", "alLeft", "alRight"}));

  auto ref = Editor({link}, "Control");
  // Only components that fit the reference type are offered, so the link itself is missing. The
  // name set next differs in case from btCancel and still finds it.
  EXPECT_EQ(values(*ref), (std::vector<std::string>{"pnMain", "btOK", "btCancel"}));
  ref->SetValue("btcancel");
  EXPECT_EQ(link->GetControl(), button2);
  EXPECT_THROW(ref->SetValue("lnk"), cmp::EPropertyError);  // not a control
  // An empty text clears the reference instead of being looked up as a name.
  ref->SetValue("");
  EXPECT_EQ(link->GetControl(), nullptr);

  // Neither handler belongs to button2, whose list is asked for: the names in use are gathered
  // from the form and its other components.
  button->SetEventHandlerName("OnClick", "btOKClick");
  form.SetEventHandlerName("OnCreate", "FormCreate");
  EXPECT_EQ(values(*Editor({button2}, "OnClick")),
            (std::vector<std::string>{"FormCreate", "btOKClick"}));
}

TEST_F(EditorsTest, ClassPropertyEditsTheNestedObjectOfEverySelection) {
  auto font = Editor({button, button2}, "Font");
  EXPECT_TRUE(font->GetAttributes().Contains(dsgn::paSubProperties));
  EXPECT_EQ(font->GetValue(), "(TDtFont)");
  auto subs = font->GetProperties();
  // Asserted rather than expected, because the next lines index into the list. Size is at 1 since
  // the font registers Name first.
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[1]->GetName(), "Size");
  // One sub-editor writes to the fonts of both buttons, as the nested editor was made for the
  // whole selection.
  subs[1]->SetValue("12");
  EXPECT_EQ(button->GetFont()->GetSize(), 12);
  EXPECT_EQ(button2->GetFont()->GetSize(), 12);
}

TEST_F(EditorsTest, InspectorRowsAreNameThenStoredPropertiesAndOnlyMultiSelectForSeveral) {
  class TSingleOnly : public dsgn::TStringProperty {
   public:
    using TStringProperty::TStringProperty;
    // Leaves out paMultiSelect, so this editor is kept for one selected object and dropped for
    // two.
    TPropertyAttributes GetAttributes() override { return {dsgn::paDialog}; }
  };
  dsgn::RegisterPropertyEditor(dsgn::StringType(), &TDtControl::StaticClass(), "Caption",
                               dsgn::PropertyEditorOf<TSingleOnly>());
  auto names = [&](std::vector<cmp::TPersistent*> sel) {
    std::vector<std::string> n;
    for (auto& ed : dsgn::GetPropertyEditors(sel, &designer)) n.push_back(ed->GetName());
    return n;
  };
  std::vector<std::string> one = names({button});
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one.front(), "Name");
  EXPECT_NE(std::find(one.begin(), one.end(), "Caption"), one.end());
  // Both are controls and share Caption, but its editor allows only one object. Name goes too,
  // while Left, with its ordinary editor, stays.
  std::vector<std::string> two = names({button, panel});
  EXPECT_EQ(std::find(two.begin(), two.end(), "Name"), two.end());
  EXPECT_EQ(std::find(two.begin(), two.end(), "Caption"), two.end());
  EXPECT_NE(std::find(two.begin(), two.end(), "Left"), two.end());
  // Only properties every selected object has.
  EXPECT_EQ(names({button, link}), std::vector<std::string>{"Tag"});
}

TEST_F(EditorsTest, DefaultEditorWalksPropertiesUntilOneEndsTheWalk) {
  class TStopAtCaption : public dsgn::TDefaultEditor {
   public:
    using TDefaultEditor::TDefaultEditor;
    std::vector<std::string> seen;

   protected:
    void EditProperty(dsgn::TPropertyEditor& Prop, bool& Continue) override {
      seen.push_back(Prop.GetName());
      // Clearing Continue ends the walk, so Visible and the properties registered after it are
      // never visited.
      if (Prop.GetName() == "Caption") Continue = false;
    }
  };
  TStopAtCaption ed(button, &designer);
  ed.Edit();
  EXPECT_EQ(ed.seen,
            (std::vector<std::string>{"Tag", "Left", "Top", "Width", "Height", "Caption"}));

  // Without an override the walk passes over the other properties and ends at the button's event,
  // which the designer is asked to show.
  dsgn::TDefaultEditor plain(button, &designer);
  plain.Edit();
  EXPECT_EQ(designer.shown, std::vector<std::string>{"OnClick"});
}

TEST_F(EditorsTest, AttributeSetKeepsTheFixedOrdinals) {
  // Plus adds one attribute and minus removes one. What remains are the ordinals 2, 3 and 7, that
  // is 4 + 8 + 128 = 140.
  TPropertyAttributes a = TPropertyAttributes{dsgn::paSubProperties, dsgn::paMultiSelect} +
                          dsgn::paDialog + dsgn::paRevertable - dsgn::paSubProperties;
  EXPECT_EQ(a.Bits(), (1u << 2) | (1u << 3) | (1u << 7));
}

TEST_F(EditorsTest, PalettePagesKeepRegistrationOrderAndEachClassOnce) {
  dsgn::RegisterComponents("Standard", {&TDtButton::StaticClass(), &TDtPanel::StaticClass()});
  dsgn::RegisterComponents("Links", {&TDtLink::StaticClass()});
  // Adds to the existing Standard page instead of opening a third one. TDtButton is already there,
  // so only TDtControl is new and the page ends with three classes.
  dsgn::RegisterComponents("Standard", {&TDtControl::StaticClass(), &TDtButton::StaticClass()});
  auto pages = dsgn::PalettePages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].Name, "Standard");
  EXPECT_EQ(pages[0].Classes.size(), 3u);
  EXPECT_EQ(pages[1].Classes.front(), &TDtLink::StaticClass());
}

}  // namespace
}  // namespace dsgntest
