// SPDX-License-Identifier: MIT
// The form policy dialog and its designer, in-process on a real SQLite permission table: what
// the trees list, the designer's buttons and selections, and what OK, Cancel and Delete Policy
// leave in the collection and the table.
#include <gtest/gtest.h>

#include <set>

#include "PolicyHostPage.h"
#include "platform/components/FormFile.h"
#include "platform/web/InternalFiles.h"
#include "platform/web/SessionDriver.h"
#include "webui/TreeItems.h"
#include "webui/uIWFormPolicyDesigner.h"

using namespace secweb;
using namespace webuitest;

namespace {

using web::TIWTreeView;
using web::TIWTreeViewItem;
using Rows = std::vector<std::vector<std::string>>;

// A tree as "plain name<TAB>parent's plain name<TAB>item name" lines, in flat order.
std::vector<std::string> Flat(const TIWTreeView* tree) {
  // Walks the flat item list, so a child counts as an entry of its own beside its parent.
  // Top-level items have no parent, and TreeItemName is then called with null.
  std::vector<std::string> out;
  const web::TIWTreeViewItems* items = &tree->Items();
  for (int i = 0; i < items->Count(); ++i) {
    const TIWTreeViewItem* item = items->Items(i);
    // The item name comes last so that a test can cut it off at the last tab, as the class
    // grouping test does with rfind.
    out.push_back(TreeItemName(item) + "\t" + TreeItemName(item->GetParentItem()) + "\t" +
                  item->GetName());
  }
  return out;
}

// Looks an item up by its plain name, so a highlighted or escaped caption does not matter. nth
// counts matches from zero: the && lowers it only on a match, so Find(tree, "Admin", 1) turns 1
// into 0 at the first Admin and returns the second. With too few matches the result is null, which
// callers have to check.
TIWTreeViewItem* Find(const TIWTreeView* tree, const std::string& plain, int nth = 0) {
  const web::TIWTreeViewItems* items = &tree->Items();
  for (int i = 0; i < items->Count(); ++i)
    if (TreeItemName(items->Items(i)) == plain && nth-- == 0) return items->Items(i);
  return nullptr;
}

// Gives each test a database, a session and a host page of its own. The helpers drive the dialog
// through session events, as a browser would, and read the table back through the page's own
// dataset.
class FormPolicyDlgTest : public testing::Test {
 protected:
  // Names the driver that SetUp asks for; the parametrized fixture below overrides it to run the
  // same helpers on another database.
  virtual std::string Backend() const { return "sqlite"; }
  void SetUp() override {
    Db = sectest::TTestDatabase::Create(Backend());
    // GTEST_SKIP returns from SetUp and keeps the test body from running, but TearDown still runs;
    // there, resetting the empty pointers does nothing.
    if (!Db) GTEST_SKIP() << "no PostgreSQL server (KS_PG_URI)";
    Db->CreateSecurityTables();
    // A static, because the page's constructor takes no connection; it has to be set before the
    // page is created below.
    TPolicyHostPage::ConnectionString = Db->ConnectionString();
    Session = std::make_unique<web::TSessionDriver>("00112233445566778899aabbccddeeff");
    App = &Session->App();
    Page = new TPolicyHostPage(nullptr);
    Page->Show();
  }
  void TearDown() override {
    // The session goes first: its page holds a table connected to the test database, which must
    // still exist while the page is torn down.
    Session.reset();
    App = nullptr;
    Db.reset();
  }

  void AddRows(const std::vector<sectest::TRow>& rows) {
    sectest::AppendRows(*Page->Host->Permissions, rows);
    // Closed again so that the dialog under test starts from a closed table and has to read the
    // new rows itself.
    Page->Host->Permissions->Close();
  }
  // Reads the four columns as text in a fixed order: Action 255 comes back as "255", and a row
  // stored without an Action gives an empty string.
  Rows Table() {
    return sectest::ReadRows(*Page->Host->Permissions, {"Permission", "Items", "Action", "FormName"});
  }
  // Opens the designer through the host page's button.
  TIWFormPolicyDesigner* Open() {
    web::TEventResult r = Session->Submit("btFormPolicy");
    EXPECT_EQ(r.Alert, "");
    // The result is null if another form is active. ASSERT_NE needs a void function, so the
    // failure is only recorded here and the caller has to assert on the pointer before using it.
    auto* d = dynamic_cast<TIWFormPolicyDesigner*>(App->ActiveForm());
    EXPECT_NE(d, nullptr);
    return d;
  }
  // Sends the event a click on a tree item makes, naming the item by its item name and not its
  // caption. The assertions end this helper, not the test that called it. A null item, the result
  // of a failed Find, is caught here.
  void Click(TIWTreeView* tree, TIWTreeViewItem* item) {
    ASSERT_NE(item, nullptr);
    web::TEventResult r = Session->Submit(tree->GetName(), "item", {}, {"item=" + item->GetName()});
    // An exception in the click handler shows up as another status, with its text in Error.
    ASSERT_EQ(r.Status, web::TEventResult::Done) << r.Error;
  }
  web::TEventResult AddPolicy(const std::string& name) {
    // The add button starts disabled and is enabled by the keyup handler, so the typing has to be
    // sent before the click. The click then submits the field's value with it.
    Session->Async("edAddPolicy", "keyup", {{"edAddPolicy", name}});
    return Session->Submit("btAddPolicy", "click", {{"edAddPolicy", name}});
  }
  web::TEventResult ChooseAction(int action) {
    // The radio group's value is the item index as text, so paHide goes out as "1".
    return Session->Submit("rgPolicyType", "click", {{"rgPolicyType", std::to_string(action)}});
  }
  // Selects the policy, then each component, adding it.
  void AddComponents(TIWFormPolicyDesigner* d, const std::string& policy,
                     const std::vector<std::string>& components) {
    // The policy is clicked once: adding a component leaves it selected, so the next component
    // goes to the same policy.
    Click(d->tvPolicies, Find(d->tvPolicies, policy));
    for (const std::string& c : components) {
      Click(d->tvComponents, Find(d->tvComponents, c));
      ASSERT_TRUE(d->btAddComp->GetEnabled()) << c;
      Session->Submit("btAddComp");
    }
  }

  // Declared before Session, so that even without TearDown the members' reverse order of
  // destruction would end the session before its database.
  std::unique_ptr<sectest::TTestDatabase> Db;
  std::unique_ptr<web::TSessionDriver> Session;
  web::TIWApplication* App = nullptr;  // the session's
  TPolicyHostPage* Page = nullptr;  // the session's
};

// The cases where the table's own types matter run on both drivers.
class FormPolicyDlgBackendTest : public FormPolicyDlgTest,
                                 public testing::WithParamInterface<std::string> {
 protected:
  // The parameter is the driver name, "sqlite" or "postgres"; the second is skipped where no
  // server is configured.
  std::string Backend() const override { return GetParam(); }
};

// --- the ignore list ---

TEST_F(FormPolicyDlgTest, IgnoreListMatchesIdentityAndIsStoredWithTheForm) {
  // The list belongs to the dialog, and the reference stays valid for the test because the dialog
  // lives as long as the page.
  TControlCollection& list = *Page->PolicyDlg->GetIgnoreList();
  EXPECT_EQ(list.GetOwner(), Page->PolicyDlg);
  EXPECT_FALSE(list.IsIgnored(Page->edName));
  // An item without a component shows its position as its name; once a component is set, it shows
  // that component's name.
  TControlItem* first = list.Add();
  EXPECT_EQ(first->GetDisplayName(), "Item 0");
  list.Add()->SetComponent(Page->edPass);
  EXPECT_EQ(list.Items(1)->GetDisplayName(), "edPass");
  EXPECT_TRUE(list.IsIgnored(Page->edPass));
  // Another component of the same name is not that component.
  cmp::TComponent other(nullptr);
  // Same name, different object: the list has to compare pointers, or a component of another form
  // could be ignored by accident.
  other.SetName("edPass");
  EXPECT_FALSE(list.IsIgnored(&other));

  // Assign copies the component reference, so both items now refer to edPass.
  first->Assign(list.Items(1));
  EXPECT_EQ(first->GetComponent(), Page->edPass);
  // A policy item is a collection item of another class, which Assign has to refuse with an
  // exception.
  sec::TvixPolicy policies(nullptr);
  EXPECT_THROW(first->Assign(policies.Add()), cmp::EInvalidCast);

  // Stored with the host form, the reference comes back by name.
  list.Items(0)->SetComponent(Page->btLogin);
  std::string text = cmp::WriteComponent(*Page);
  EXPECT_NE(text.find("\"IgnoreList\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"btLogin\""), std::string::npos) << text;
}

TEST_F(FormPolicyDlgTest, CreatingADialogRegistersTheEightPictures) {
  const char* names[] = {"user", "disable", "hide", "custom", "readonly",
                         "component", "comptype", "policy"};
  // The page built in SetUp already holds a dialog, so the pictures are registered by now. For
  // "user" the key is IW_GFX_user and the address /files/user.gif.
  for (const char* n : names) {
    std::string address = "/files/" + std::string(n) + ".gif";
    EXPECT_EQ(web::gInternalFiles.AddressOf("IW_GFX_" + std::string(n)), address);
    auto file = web::gInternalFiles.Find(address);
    ASSERT_TRUE(file.has_value()) << address;
    EXPECT_EQ(file->ContentType, "image/gif");
    // GIF data starts with these three letters, so this tells real picture data from a mere entry
    // in the registry.
    EXPECT_EQ(file->Data.substr(0, 3), "GIF");
  }
}

// --- Execute and the two trees ---

TEST_F(FormPolicyDlgTest, ExecuteWithoutFormPolicyOpensNothing) {
  Page->PolicyDlg->SetFormPolicy(nullptr);
  // Counting the forms also catches a designer that was created but not made active.
  const size_t forms = App->Forms().size();
  Session->Submit("btFormPolicy");
  EXPECT_EQ(App->Forms().size(), forms);
  EXPECT_EQ(App->ActiveForm(), Page);
}

TEST_F(FormPolicyDlgTest, RemovedFormPolicyIsCleared) {
  delete Page->FormPolicy;
  // The test deleted the object, so it clears the page's pointer by hand; the dialog has to drop
  // its own reference without help.
  Page->FormPolicy = nullptr;
  EXPECT_EQ(Page->PolicyDlg->GetFormPolicy(), nullptr);
}

// Six components pass: edName and edPass, btLogin and btFormPolicy, rdNote, and lbRows. With their
// four classes that makes the ten items expected below.
TEST_F(FormPolicyDlgTest, ComponentsAreGroupedByClassInFirstOccurrenceOrder) {
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Page->PolicyDlg->LastForm(), d);
  EXPECT_EQ(d->GetFormPolicy(), Page->FormPolicy);
  EXPECT_EQ(d->GetFormName(), "IWForm2");
  EXPECT_EQ(d->ParentFormName, "IWForm2");
  EXPECT_EQ(d->FVixPolicy, Page->FormPolicy->GetPolicies());
  // dsLocal has none of Enabled, Visible and ReadOnly; the form policy and the dialog neither.
  std::vector<std::string> flat = Flat(d->tvComponents);
  // Children may sit after their parent or at the end; compare parent links and order of
  // first occurrence, not positions.
  ASSERT_EQ(flat.size(), 10u);
  // Item names are numbered by flat position, li0 to li9. The substring starts at the last tab,
  // which is why the expected text has one too.
  for (int i = 0; i < static_cast<int>(flat.size()); ++i)
    EXPECT_EQ(flat[i].substr(flat[i].rfind('\t')), "\tli" + std::to_string(i));
  // Gives "?" for an item that is not in the tree, so a failure tells a missing component from a
  // misplaced one.
  auto parentOf = [&](const std::string& name) {
    TIWTreeViewItem* item = Find(d->tvComponents, name);
    return item ? TreeItemName(item->GetParentItem()) : "?";
  };
  EXPECT_EQ(parentOf("edName"), "TIWEdit");
  EXPECT_EQ(parentOf("edPass"), "TIWEdit");
  EXPECT_EQ(parentOf("btLogin"), "TIWButton");
  EXPECT_EQ(parentOf("btFormPolicy"), "TIWButton");
  EXPECT_EQ(parentOf("rdNote"), "TReadOnlyThing");
  EXPECT_EQ(Find(d->tvComponents, "dsLocal"), nullptr);
  // Items without a parent are the classes. btFormPolicy comes after rdNote among the components,
  // yet TIWButton stays second because btLogin introduced it earlier.
  std::vector<std::string> classes;
  for (int i = 0; i < d->tvComponents->Items().Count(); ++i)
    if (!d->tvComponents->Items().Items(i)->GetParentItem())
      classes.push_back(TreeItemName(d->tvComponents->Items().Items(i)));
  EXPECT_EQ(classes, (std::vector<std::string>{"TIWEdit", "TIWButton", "TReadOnlyThing",
                                               "TIWText"}));
  TIWTreeViewItem* cls = Find(d->tvComponents, "TIWEdit");
  // A tree item has separate pictures for open, closed and leaf. They are set alike so that a
  // class looks the same in each state.
  EXPECT_EQ(cls->GetImageOpenFolder(), "/files/comptype.gif");
  EXPECT_EQ(cls->GetImageClosedFolder(), "/files/comptype.gif");
  EXPECT_EQ(cls->GetImageDocument(), "/files/comptype.gif");
  EXPECT_EQ(Find(d->tvComponents, "edName")->GetImageDocument(), "/files/component.gif");
}

TEST_F(FormPolicyDlgTest, IgnoreListWinsOverTheFilterAndTheFilterSeesOnlyCandidates) {
  // The ignore list is consulted before the event, so edName must not appear among the names the
  // handler was asked about.
  Page->PolicyDlg->GetIgnoreList()->Add()->SetComponent(Page->edName);
  std::vector<std::string> asked;
  Page->PolicyDlg->SetOnFilterComponent(
      [&](cmp::TObject* Sender, cmp::TComponent* c, bool& Allow) {
        // Allow comes in as true, so a handler that leaves it alone keeps the component.
        EXPECT_EQ(Sender, Page->PolicyDlg);
        EXPECT_TRUE(Allow);
        asked.push_back(c->GetName());
        // Allows everything it is asked about except the read-only-only component.
        Allow = c != Page->rdNote;
      });
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  // The six candidates less the ignored edName, in the form's order. dsLocal is absent because it
  // lacks the properties a policy can act on, so the handler is not asked about it.
  EXPECT_EQ(asked, (std::vector<std::string>{"edPass", "btLogin", "rdNote", "btFormPolicy",
                                             "lbRows"}));
  EXPECT_EQ(Find(d->tvComponents, "edName"), nullptr);
  EXPECT_EQ(Find(d->tvComponents, "rdNote"), nullptr);
  // rdNote was the one component of its class, and a class with nothing left under it gets no
  // item.
  EXPECT_EQ(Find(d->tvComponents, "TReadOnlyThing"), nullptr);
  EXPECT_NE(Find(d->tvComponents, "edPass"), nullptr);
}

TEST_F(FormPolicyDlgTest, PoliciesComeFromTheTableRowsOfTheForm) {
  // The list stored with the form is replaced by the table's rows for IWForm2.
  sec::TvixPolicyItem* stored = Page->FormPolicy->GetPolicies()->Add();
  // A policy that exists in the form's own collection and not in the table; it has to be gone once
  // the designer opens.
  stored->SetPolicyName("FromTheForm");
  AddRows({{{"Permission", "FullAccess"}, {"Items", "edName,edPass"}, {"Action", int64_t{3}},
            {"FormName", "IWForm2"}},
           {{"Permission", "Other"}, {"Items", "edName"}, {"Action", int64_t{1}},
            {"FormName", "IWForm9"}},
           {{"Permission", "<b>Never</b>"}, {"Items", "ghost"}, {"Action", int64_t{255}},
            {"FormName", "IWForm2"}}});
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  // FullAccess with edName and edPass, and the markup-named policy with ghost: two policies and
  // three components. The row for IWForm9 adds nothing.
  EXPECT_EQ(Flat(d->tvPolicies).size(), 5u);
  TIWTreeViewItem* full = Find(d->tvPolicies, "FullAccess");
  ASSERT_NE(full, nullptr);
  // A policy item's tag holds its action code, here 3 for read-only, and the picture follows from
  // it. A component item has -1 instead, which is how the two kinds differ below.
  EXPECT_EQ(full->GetTag(), 3);
  EXPECT_EQ(full->GetImageOpenFolder(), "/files/readonly.gif");
  EXPECT_EQ(full->GetImageClosedFolder(), "/files/readonly.gif");
  EXPECT_EQ(full->GetImageDocument(), "/files/readonly.gif");
  TIWTreeViewItem* pass = Find(d->tvPolicies, "edPass");
  ASSERT_NE(pass, nullptr);
  EXPECT_EQ(pass->GetParentItem(), full);
  EXPECT_EQ(pass->GetTag(), -1);
  EXPECT_EQ(pass->GetImageDocument(), "/files/component.gif");
  EXPECT_EQ(Find(d->tvPolicies, "Other"), nullptr);
  EXPECT_EQ(Find(d->tvPolicies, "FromTheForm"), nullptr);
  // No action image for code 255; a name with markup shows as text; a missing component is
  // listed all the same.
  TIWTreeViewItem* never = Find(d->tvPolicies, "<b>Never</b>");
  ASSERT_NE(never, nullptr);
  EXPECT_EQ(never->GetTag(), 255);
  EXPECT_EQ(never->GetImageOpenFolder(), "");
  EXPECT_EQ(never->GetImageDocument(), "");
  EXPECT_EQ(never->GetCaption(), "&lt;b&gt;Never&lt;/b&gt;");
  EXPECT_NE(Find(d->tvPolicies, "ghost"), nullptr);
  // Item names stay unique, for clicks to reach the right item.
  std::set<std::string> names;
  for (int i = 0; i < d->tvPolicies->Items().Count(); ++i)
    names.insert(d->tvPolicies->Items().Items(i)->GetName());
  // The set drops duplicates, so its size equals the five items only if no two share a name.
  EXPECT_EQ(names.size(), 5u);
}

TEST_F(FormPolicyDlgTest, ADialogOnAFormThatIsNoWebFormShowsAnEmptyDesignerAndRaises) {
  // The dialog's owner is the page's Host, not a web form, so the cast to a web form inside
  // Execute fails.
  auto* dlg = new TvixIWFormPolicyDlg(Page->Host.get());
  dlg->SetFormPolicy(Page->FormPolicy);
  EXPECT_THROW(dlg->Execute(), cmp::EInvalidCast);
  // The designer was shown before the cast failed, so it is the active form although Execute
  // raised. Its trees are empty and it has no policy collection yet.
  auto* d = dynamic_cast<TIWFormPolicyDesigner*>(App->ActiveForm());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->tvComponents->Items().Count(), 0);
  EXPECT_EQ(d->tvPolicies->Items().Count(), 0);
  EXPECT_EQ(d->FVixPolicy, nullptr);
}

TEST_F(FormPolicyDlgTest, ATableErrorPropagatesAfterTheComponentsAreListed) {
  // Pointing the form name field at a column that does not exist makes reading the rows fail. The
  // session reports the exception as an alert, and the designer stays open with the component tree
  // already filled.
  Page->Host->Manager->GetPermissionBindary()->SetFormNameField("NoSuchColumn");
  web::TEventResult r = Session->Submit("btFormPolicy");
  EXPECT_NE(r.Alert.find("NoSuchColumn"), std::string::npos) << r.Alert;
  auto* d = dynamic_cast<TIWFormPolicyDesigner*>(App->ActiveForm());
  ASSERT_NE(d, nullptr);
  EXPECT_NE(Find(d->tvComponents, "edName"), nullptr);
  EXPECT_EQ(d->tvPolicies->Items().Count(), 0);
}

// --- the designer ---

TEST_F(FormPolicyDlgTest, NewDesignerStartsWithNothingChosen) {
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetWidth(), 849);
  EXPECT_EQ(d->GetHeight(), 495);
  EXPECT_EQ(d->lbWarning->GetCaption(), "");
  // -1 stands for no choice here, as it does for the two selection indexes below.
  EXPECT_EQ(d->rgPolicyType->GetItemIndex(), -1);
  EXPECT_TRUE(d->rgPolicyType->GetRawText());
  EXPECT_EQ(d->rgPolicyType->GetItems()->Count(), 4);
  EXPECT_EQ(d->GetPoliciesIndex(), -1);
  EXPECT_EQ(d->GetComponentsIndex(), -1);
  for (web::TIWControl* c : std::vector<web::TIWControl*>{d->btAddPolicy, d->btDelPolicy,
                                                         d->btAddComp, d->btDelComp,
                                                         d->rgPolicyType})
    EXPECT_FALSE(c->GetEnabled()) << c->GetName();
  EXPECT_EQ(d->btDelPolicy->GetConfirmation(),
            "Are you sure you want to delete the selected Policy?");
  EXPECT_EQ(d->btDelComp->GetConfirmation(),
            "Are you sure you want to delete the selected Component?");
}

TEST_F(FormPolicyDlgTest, TypingEnablesAddPolicyAndEmptyingDisablesIt) {
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  // An async event is enough: the button changes without a full submit of the page.
  Session->Async("edAddPolicy", "keyup", {{"edAddPolicy", "A"}});
  EXPECT_TRUE(d->btAddPolicy->GetEnabled());
  Session->Async("edAddPolicy", "keyup", {{"edAddPolicy", ""}});
  EXPECT_FALSE(d->btAddPolicy->GetEnabled());
}

TEST_F(FormPolicyDlgTest, ADuplicateNameInOtherLetterCaseIsRefused) {
  AddRows({{{"Permission", "Admin"}, {"Items", "edName"}, {"Action", int64_t{0}},
            {"FormName", "IWForm2"}}});
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  // Kept before the attempt, to show that the refusal scrolls to the existing item. It does not
  // select it, so the policies index stays -1.
  const std::string adminName = Find(d->tvPolicies, "Admin")->GetName();
  AddPolicy("aDMIN");
  EXPECT_EQ(d->lbWarning->GetCaption(), "Policyname already exists.");
  EXPECT_EQ(d->tvPolicies->GetScrollToName(), adminName);
  EXPECT_EQ(Find(d->tvPolicies, "aDMIN"), nullptr);
  EXPECT_EQ(d->GetPoliciesIndex(), -1);
  // A component's name is no policy's name.
  AddPolicy("EDNAME");
  EXPECT_EQ(d->lbWarning->GetCaption(), "");
  EXPECT_NE(Find(d->tvPolicies, "EDNAME"), nullptr);
}

TEST_F(FormPolicyDlgTest, SelectionMovesTheHighlightAndRestoresThePlainCaption) {
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  // Adding a policy selects it at once. The markup in the name has to be escaped inside the
  // highlight span, or the browser would render it as italics.
  AddPolicy("<i>A</i>");
  TIWTreeViewItem* a = Find(d->tvPolicies, "<i>A</i>");
  ASSERT_NE(a, nullptr);
  const std::string escaped = "&lt;i&gt;A&lt;/i&gt;";
  EXPECT_EQ(a->GetCaption(), "<span style=\"background-color:blue\">" + escaped + "</span>");
  EXPECT_EQ(a->GetFont()->GetColor(), web::clWhite);
  EXPECT_EQ(d->GetPoliciesIndex(), a->Index());
  EXPECT_EQ(d->tvPolicies->GetSelected(), a);
  // Adding B moves the selection. A must get back its escaped caption without the span, not its
  // raw name.
  AddPolicy("B");
  TIWTreeViewItem* b = Find(d->tvPolicies, "B");
  EXPECT_EQ(a->GetCaption(), escaped);
  EXPECT_EQ(a->GetFont()->GetColor(), web::clBlue);
  EXPECT_EQ(b->GetCaption(), "<span style=\"background-color:blue\">B</span>");
  Click(d->tvPolicies, a);
  EXPECT_EQ(b->GetCaption(), "B");
  EXPECT_EQ(b->GetFont()->GetColor(), web::clBlue);
  EXPECT_EQ(a->GetFont()->GetColor(), web::clWhite);
}

TEST_F(FormPolicyDlgTest, ButtonStatesFollowTheSelections) {
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  AddPolicy("Admin");
  // The new policy is already selected, so it can be deleted, but adding a component also needs
  // one chosen in the other tree.
  EXPECT_TRUE(d->btDelPolicy->GetEnabled());
  EXPECT_FALSE(d->btDelComp->GetEnabled());
  EXPECT_FALSE(d->btAddComp->GetEnabled());
  // A new policy shows no chosen action.
  Click(d->tvPolicies, Find(d->tvPolicies, "Admin"));
  EXPECT_TRUE(d->rgPolicyType->GetEnabled());
  EXPECT_TRUE(d->rgPolicyType->GetEditable());
  EXPECT_EQ(d->rgPolicyType->GetItemIndex(), -1);
  // A class item does not enable Add Component; a component item does.
  Click(d->tvComponents, Find(d->tvComponents, "TIWEdit"));
  EXPECT_FALSE(d->btAddComp->GetEnabled());
  Click(d->tvComponents, Find(d->tvComponents, "edName"));
  EXPECT_TRUE(d->btAddComp->GetEnabled());
  Session->Submit("btAddComp");
  EXPECT_TRUE(d->btAddComp->GetEnabled()) << "stays enabled for the same policy";
  TIWTreeViewItem* added = Find(d->tvPolicies, "edName");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetParentItem(), Find(d->tvPolicies, "Admin"));
  EXPECT_EQ(added->GetTag(), -1);
  EXPECT_EQ(added->GetImageDocument(), "/files/component.gif");
  // A component item of a policy: Delete Component, not Delete Policy; no action to choose.
  Click(d->tvPolicies, added);
  EXPECT_FALSE(d->btDelPolicy->GetEnabled());
  EXPECT_TRUE(d->btDelComp->GetEnabled());
  EXPECT_FALSE(d->rgPolicyType->GetEnabled());
  EXPECT_FALSE(d->rgPolicyType->GetEditable());
  EXPECT_FALSE(d->btAddComp->GetEnabled());
  Session->Submit("btDelComp");
  EXPECT_EQ(Find(d->tvPolicies, "edName"), nullptr);
  // Deleting the component leaves nothing selected, not its parent, which is why Delete Policy is
  // disabled as well.
  EXPECT_EQ(d->GetPoliciesIndex(), -1);
  EXPECT_FALSE(d->btDelPolicy->GetEnabled());
  EXPECT_EQ(Table(), Rows{}) << "nothing is written before OK";
}

TEST_F(FormPolicyDlgTest, ChoosingAnActionSetsThePolicysThreePictures) {
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  AddPolicy("Admin");
  TIWTreeViewItem* admin = Find(d->tvPolicies, "Admin");
  Click(d->tvPolicies, admin);
  const char* pictures[] = {"/files/disable.gif", "/files/hide.gif", "/files/custom.gif",
                            "/files/readonly.gif"};
  // The radio index is the action code, and the pictures are listed in that order: index 1 gives
  // tag 1 and hide.gif.
  for (int action = 0; action < 4; ++action) {
    ChooseAction(action);
    EXPECT_EQ(admin->GetTag(), action);
    EXPECT_EQ(admin->GetImageOpenFolder(), pictures[action]);
    EXPECT_EQ(admin->GetImageClosedFolder(), pictures[action]);
    EXPECT_EQ(admin->GetImageDocument(), pictures[action]);
  }
  // Selected again later, the policy shows its action.
  AddPolicy("Other");
  Click(d->tvPolicies, admin);
  // The last round of the loop chose action 3. Selecting another policy in between shows that the
  // value comes back from Admin's item and is not left over in the radio group.
  EXPECT_EQ(d->rgPolicyType->GetItemIndex(), 3);
}

TEST_P(FormPolicyDlgBackendTest, OkWritesTheCollectionAndTheTable) {
  // Kept must be updated in its place, while the Admin row of IWForm9 must survive although this
  // form gets a policy of the same name.
  AddRows({{{"Permission", "Kept"}, {"Items", "btLogin"}, {"Action", int64_t{1}},
            {"FormName", "IWForm2"}},
           {{"Permission", "Admin"}, {"Items", "x"}, {"Action", int64_t{0}},
            {"FormName", "IWForm9"}}});
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  AddPolicy("Admin");
  AddComponents(d, "Admin", {"edName", "edPass"});
  AddPolicy("NoAction");
  Click(d->tvPolicies, Find(d->tvPolicies, "Kept"));
  // Kept is already stored with action 1, so choosing paHide leaves its code the same, and OK must
  // not add a second row for it.
  ChooseAction(sec::paHide);
  Session->Submit("btOK");
  EXPECT_EQ(App->ActiveForm(), Page);

  sec::TvixPolicy& p = *Page->FormPolicy->GetPolicies();
  // The collection is rebuilt in tree order: the loaded policy first, then the two in the order
  // they were added.
  ASSERT_EQ(p.Count(), 3);
  EXPECT_EQ(p.Items(0)->GetPolicyName(), "Kept");
  EXPECT_EQ(p.Items(1)->GetPolicyName(), "Admin");
  EXPECT_EQ(p.Items(1)->GetItems()->Items(), (std::vector<std::string>{"edName", "edPass"}));
  EXPECT_EQ(p.Items(1)->GetPolicyAction(), 255) << "no action chosen";
  EXPECT_EQ(p.Items(2)->GetPolicyName(), "NoAction");
  EXPECT_EQ(p.Items(2)->GetItems()->Count(), 0);
  // Rows are matched by permission and form name together. Kept stays where it was, new policies
  // go to the end, component names are joined with commas, and 255 is written where no action was
  // chosen.
  EXPECT_EQ(Table(), (Rows{{"Kept", "btLogin", "1", "IWForm2"},
                           {"Admin", "x", "0", "IWForm9"},
                           {"Admin", "edName,edPass", "255", "IWForm2"},
                           {"NoAction", "", "255", "IWForm2"}}));
}

TEST_P(FormPolicyDlgBackendTest, DeletingAPolicyRemovesItsRowAtOnceAndCancelKeepsItGone) {
  AddRows({{{"Permission", "Admin"}, {"Items", "edName"}, {"Action", int64_t{0}},
            {"FormName", "IWForm2"}},
           {{"Permission", "Admin"}, {"Items", "edName"}, {"Action", int64_t{0}},
            {"FormName", "IWForm9"}},
           {{"Permission", "Clerk"}, {"Items", "edPass"}, {"Action", int64_t{1}},
            {"FormName", "IWForm2"}}});
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  Click(d->tvPolicies, Find(d->tvPolicies, "Admin"));
  // Unlike the designer's other edits, which wait for OK, this one reaches the table immediately.
  Session->Submit("btDelPolicy");
  EXPECT_EQ(Find(d->tvPolicies, "Admin"), nullptr);
  EXPECT_EQ(Find(d->tvPolicies, "edName"), nullptr) << "its components go with it";
  EXPECT_EQ(d->GetPoliciesIndex(), -1);
  EXPECT_EQ(Table(), (Rows{{"Admin", "edName", "0", "IWForm9"}, {"Clerk", "edPass", "1", "IWForm2"}}));
  // Cancel closes the designer without writing and does not bring the deleted row back.
  Session->Submit("btCancel");
  EXPECT_EQ(App->ActiveForm(), Page);
  EXPECT_EQ(Table(), (Rows{{"Admin", "edName", "0", "IWForm9"}, {"Clerk", "edPass", "1", "IWForm2"}}));
  // The collection keeps what the table held when the designer opened.
  EXPECT_EQ(Page->FormPolicy->GetPolicies()->Count(), 2);
}

TEST_F(FormPolicyDlgTest, DeletingAPolicyNeverSavedForThisFormTouchesNoRow) {
  // The permission is listed, and another form has a policy of that name.
  AddRows({{{"Permission", "Admin"}, {"Items", ""}, {"FormName", ""}},
           {{"Permission", "Admin"}, {"Items", "edName"}, {"Action", int64_t{0}},
            {"FormName", "IWForm9"}}});
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  // Admin has rows, but none for IWForm2; Fresh has no row at all. A newly added policy is
  // selected, so Delete Policy works without a click, and finding no row to delete must not raise
  // an alert.
  for (const char* name : {"Admin", "Fresh"}) {
    AddPolicy(name);
    web::TEventResult r = Session->Submit("btDelPolicy");
    EXPECT_EQ(r.Alert, "") << name;
    EXPECT_EQ(Find(d->tvPolicies, name), nullptr) << name;
  }
  EXPECT_EQ(Table(), (Rows{{"Admin", "", "", ""}, {"Admin", "edName", "0", "IWForm9"}}));
}

TEST_F(FormPolicyDlgTest, TwoPoliciesOfOneNameStayInTheCollectionAndShareOneRow) {
  // Stored with the form, a list may name a policy twice.
  Page->Host->Manager->GetPermissionBindary()->SetStorage(sec::psForm);
  sec::TvixPolicy& p = *Page->FormPolicy->GetPolicies();
  sec::TvixPolicyItem* first = p.Add();
  first->SetPolicyName("Admin");
  first->GetItems()->Add("edName");
  first->SetPolicyAction(sec::paDisable);
  sec::TvixPolicyItem* second = p.Add();
  second->SetPolicyName("Admin");
  second->GetItems()->Add("edPass");
  second->SetPolicyAction(sec::paHide);
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  EXPECT_NE(Find(d->tvPolicies, "Admin", 1), nullptr);
  Session->Submit("btOK");
  // Each policy keeps its own components, so OK must go by tree item and not look components up by
  // policy name.
  ASSERT_EQ(p.Count(), 2);
  EXPECT_EQ(p.Items(0)->GetItems()->Items(), std::vector<std::string>{"edName"});
  EXPECT_EQ(p.Items(1)->GetItems()->Items(), std::vector<std::string>{"edPass"});
  // Both policies have the same permission and form name, so the second write lands on the row the
  // first one made: edPass and action 1 remain.
  EXPECT_EQ(Table(), (Rows{{"Admin", "edPass", "1", "IWForm2"}}));
}

TEST_F(FormPolicyDlgTest, WithoutASecurityManagerOkOnlyRefillsTheCollection) {
  AddRows({{{"Permission", "Admin"}, {"Items", "edName"}, {"Action", int64_t{0}},
            {"FormName", "IWForm2"}}});
  // Without a manager the table is not read, so the tree starts empty and adding Admin below is no
  // duplicate.
  Page->FormPolicy->SetSecurityManager(nullptr);
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  AddPolicy("Admin");
  // Removes the policy from the tree alone; the stored Admin row is still there at the end.
  Session->Submit("btDelPolicy");
  AddPolicy("Clerk");
  Session->Submit("btOK");
  EXPECT_EQ(App->ActiveForm(), Page);
  ASSERT_EQ(Page->FormPolicy->GetPolicies()->Count(), 1);
  EXPECT_EQ(Page->FormPolicy->GetPolicies()->Items(0)->GetPolicyName(), "Clerk");
  EXPECT_EQ(Table(), (Rows{{"Admin", "edName", "0", "IWForm2"}}));
}

TEST_F(FormPolicyDlgTest, AFailedSaveKeepsTheDesignerOpenAndClosesTheTableAgain) {
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  AddPolicy("Admin");
  AddPolicy("Clerk");
  // Closed beforehand, so that the later check shows the failing save did not leave the table
  // open.
  Page->Host->Permissions->Close();
  Page->Host->Manager->GetPermissionBindary()->SetItemField("NoSuchColumn");
  web::TEventResult r = Session->Submit("btOK");
  EXPECT_NE(r.Alert.find("NoSuchColumn"), std::string::npos) << r.Alert;
  EXPECT_EQ(App->ActiveForm(), d);
  EXPECT_FALSE(Page->Host->Permissions->GetActive());
  // Policies go into the collection one by one, and each is written before the next is added. The
  // write for Admin fails, so Clerk is not reached and the count is 1.
  ASSERT_EQ(Page->FormPolicy->GetPolicies()->Count(), 1);
  EXPECT_EQ(Page->FormPolicy->GetPolicies()->Items(0)->GetPolicyName(), "Admin");
}

TEST_F(FormPolicyDlgTest, AHostFormGoingAwayLeavesTheDesignerWithoutItsPolicy) {
  TIWFormPolicyDesigner* d = Open();
  ASSERT_NE(d, nullptr);
  // Deleted while the designer is open. The designer points at the form policy and also at the
  // collection inside it, and both pointers have to become null, or OK would use freed memory.
  delete Page->FormPolicy;
  Page->FormPolicy = nullptr;
  EXPECT_EQ(d->GetFormPolicy(), nullptr);
  EXPECT_EQ(d->FVixPolicy, nullptr);
  // The tree still works without a policy behind it, and OK simply closes the designer.
  AddPolicy("Admin");
  Session->Submit("btOK");
  EXPECT_EQ(App->ActiveForm(), Page);
}

// Runs each TEST_P above once per driver and puts the driver name into the test's name, so a
// failure shows which database it came from.
INSTANTIATE_TEST_SUITE_P(Drivers, FormPolicyDlgBackendTest, testing::Values("sqlite", "postgres"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
