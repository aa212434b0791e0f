// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SecFixture.h"
#include "platform/components/FormFile.h"

using namespace sec;
using namespace sectest;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Checks how form policies secure and release controls, first on a bare form and then with a
// security manager over SQLite tables. A policy holds items, each pairing a permission name and an
// action with a list of component names. Activating an item secures the named controls and
// deactivating it releases them; with a manager attached, login and logout decide which items stay
// in force. The later tests keep policies as rows of the permissions table or inside the form's
// own JSON, and check which source wins when a form loads. The database tests share one fixture
// whose form owns the manager, the control and the policy.
db::TVariant S(const char* s) { return std::string(s); }

bool Flag(cmp::TComponent* c, const char* prop) { return std::get<bool>(cmp::GetPropValue(*c, prop)); }

// A form with one control of each kind the policies treat differently.
struct TControlsForm {
  // All the controls and the policy are created with the form as owner, so nothing here deletes
  // them and the tests can look them up by name.
  TControlsForm() : form(nullptr) {
    form.SetName("Form1");
    auto add = [&](cmp::TComponent* c, const char* name) {
      c->SetName(name);
      return c;
    };
    add(new TTestControl(&form), "edName");
    add(new TTestLabel(&form), "lbName");
    add(new TVelmPage(&form), "pgVelm");
    add(new TVelmPageEx(&form), "pgVelmEx");
    add(new TTestTab(&form), "tsTab");
    policy = new TvixFormPolicy(&form);
    policy->SetName("vixFormPolicy1");
  }
  // Searches the form on each call, so a control deleted by a test is not held here. Callers
  // dereference the result unchecked, so the name must be one the constructor added.
  cmp::TComponent* operator[](const char* name) { return form.FindComponent(name); }
  // Names go into the item as given, with no check against the form, which lets tests list missing
  // components, duplicates and other letter cases. The returned item belongs to the policy's
  // collection.
  TvixPolicyItem* Add(const char* name, TPolicyAction action, std::vector<std::string> items) {
    TvixPolicyItem* item = policy->GetPolicies()->Add();
    item->SetPolicyName(name);
    item->SetPolicyAction(action);
    for (auto& i : items) item->GetItems()->Add(i);
    return item;
  }
  THostForm form;
  TvixFormPolicy* policy;
};

TEST(FormPolicyActionTest, EachActionSetsItsPropertyByClass) {
  struct Case {
    // Held as int and cast when the item is made, so that the table can also carry a code that is
    // none of the named actions.
    int action;
    const char* control;
    const char* prop;        // the property the action sets ("" : none)
    bool securedValue;
    const char* untouched;   // a property that must keep its default
  };
  const Case cases[] = {
      {paDisable, "edName", "Enabled", false, "Visible"},
      {paDisable, "pgVelm", "TabEnabled", false, "Enabled"},
      {paDisable, "pgVelmEx", "Enabled", false, "TabEnabled"},  // exact class name only
      {paDisable, "tsTab", "Enabled", false, "TabVisible"},
      {paHide, "edName", "Visible", false, "Enabled"},
      {paHide, "pgVelm", "TabVisible", false, "Visible"},
      {paHide, "pgVelmEx", "Visible", false, "TabVisible"},
      {paHide, "tsTab", "TabVisible", false, "Visible"},  // TTabSheet and its descendants
      {paHide, "lbName", "", false, "Visible"},          // its Visible is not stored
      {paReadOnly, "edName", "ReadOnly", true, "Enabled"},
      {paReadOnly, "pgVelm", "TabEnabled", false, "Visible"},
      {paReadOnly, "tsTab", "", false, "Enabled"},  // no ReadOnly property
      {paReadOnly, "lbName", "", false, "Enabled"},
      {255, "edName", "", false, "Enabled"},  // an unknown code does nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.action) + " " + c.control);
    // A new form for each row keeps one case's changes out of the next.
    TControlsForm f;
    TvixPolicyItem* item = f.Add("P", static_cast<TPolicyAction>(c.action), {c.control});
    cmp::TComponent* ctl = f[c.control];
    // Read before activation, so the later checks compare with the control's real starting value
    // instead of an assumed one.
    const bool untouchedDefault = Flag(ctl, c.untouched);
    item->Activate();
    // Rows that name no property check only that the untouched one stays as it was.
    if (*c.prop) {
      EXPECT_EQ(Flag(ctl, c.prop), c.securedValue);
    }
    EXPECT_EQ(Flag(ctl, c.untouched), untouchedDefault);
    item->Deactivate();
    if (*c.prop) {
      // Releasing gives the opposite of the secured value: ReadOnly on edName goes to true on
      // Activate and back to false here.
      EXPECT_EQ(Flag(ctl, c.prop), !c.securedValue);
    }
    EXPECT_EQ(Flag(ctl, c.untouched), untouchedDefault);
  }
}

TEST(FormPolicyActionTest, NamesResolveIgnoringCaseAndMissingOnesAreSkipped) {
  TControlsForm f;
  // The missing name comes first, so the test also proves that a miss does not end the walk
  // through the list: EDNAME after it still hides edName.
  TvixPolicyItem* item = f.Add("P", paHide, {"NoSuchControl", "EDNAME"});
  EXPECT_NO_THROW(item->Activate());
  EXPECT_FALSE(Flag(f["edName"], "Visible"));
  TvixPolicy loose(nullptr);  // an item of no form policy does nothing
  TvixPolicyItem* orphan = loose.Add();
  orphan->GetItems()->Add("edName");
  EXPECT_NO_THROW(orphan->Activate());
}

TEST(FormPolicyActionTest, CustomPoliciesCallTheHostPerExistingComponent) {
  TControlsForm f;
  f.Add("P", paCustom, {"edName", "ghost", "lbName"});
  f.policy->Apply();  // no callback: nothing happens
  std::vector<std::pair<std::string, bool>> calls;
  f.policy->SetOnCustomSecure([&](cmp::TObject* sender, cmp::TComponent* c, bool secure) {
    // The host receives the form policy as sender, not the item or its collection.
    EXPECT_EQ(sender, f.policy);
    calls.emplace_back(c->GetName(), secure);
  });
  // No manager is set, so the item counts as in force and each call arrives with secure = true.
  // The name "ghost" matches no component and yields no call.
  f.policy->Apply();
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, bool>>{{"edName", true}, {"lbName", true}}));
}

TEST(FormPolicyActionTest, ItemsCopyAndDisplayTheirName) {
  TControlsForm f;
  TvixPolicyItem* a = f.Add("FullAccess", paReadOnly, {"edName", "edName"});
  EXPECT_EQ(a->GetDisplayName(), "FullAccess");
  EXPECT_EQ(f.policy->GetPolicies()->GetOwner(), f.policy);
  EXPECT_EQ(f.policy->GetPolicies()->GetFormPolicy(), f.policy);
  TvixFormPolicy other(nullptr);
  // Assigning the collection copies its items. The copy has a string list of its own, so replacing
  // its names below does not go through the list of the source item.
  other.SetPolicies(f.policy->GetPolicies());
  ASSERT_EQ(other.GetPolicies()->Count(), 1);
  TvixPolicyItem* copy = other.GetPolicies()->Items(0);
  EXPECT_EQ(copy->GetPolicyName(), "FullAccess");
  EXPECT_EQ(copy->GetPolicyAction(), paReadOnly);
  // Duplicates survive both adding and copying; the list is not a set.
  EXPECT_EQ(copy->GetItems()->Items(), (std::vector<std::string>{"edName", "edName"}));
  EXPECT_NE(copy->GetItems(), a->GetItems());
  cmp::TStringList names({"x", "y"});
  copy->SetItems(&names);
  EXPECT_EQ(copy->GetItems()->GetCommaText(), "x,y");
  EXPECT_EQ(other.GetVersion(), "2.4.2.2");
}

TEST(FormPolicyActionTest, DeletedControlsLeaveEveryPolicyOnce) {
  TControlsForm f;
  TvixPolicyItem* a = f.Add("A", paHide, {"edName", "lbName", "EDNAME"});
  TvixPolicyItem* b = f.Add("B", paDisable, {"edname"});
  // Deleting a control drops one matching name from each item, ignoring case. Item A starts as
  // edName, lbName, EDNAME and loses only the first match; item B loses its single "edname".
  delete f["edName"];
  EXPECT_EQ(a->GetItems()->Items(), (std::vector<std::string>{"lbName", "EDNAME"}));
  EXPECT_EQ(b->GetItems()->Count(), 0);
}

// However a policy came into a manager's list, destroying it removes it from every list.
TEST(FormPolicyAttachTest, ADestroyedPolicyLeavesEveryListThatHoldsIt) {
  THostForm formA(nullptr), formB(nullptr);
  // Both managers outlive the loop, so each case also depends on the previous one having left
  // their lists empty.
  auto* a = new TvixSecurityManager(&formA);
  auto* b = new TvixSecurityManager(&formB);
  struct Case {
    const char* what;
    cmp::TComponent* owner;
    bool setProperty;
  };
  const Case cases[] = {{"beside manager a", &formA, false},
                        {"on the other form", &formB, false},
                        {"unowned, property set to a", nullptr, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* fp = new TvixFormPolicy(c.owner);
    if (c.setProperty) fp->SetSecurityManager(a);
    // In the first two cases the policy is attached without its SecurityManager property being
    // set. In the third it is already in the list of a, and the size check below shows that
    // attaching again adds no second entry.
    a->Attach(fp);
    b->Attach(fp);
    ASSERT_EQ(a->GetPolicies().size(), 1u);
    ASSERT_EQ(b->GetPolicies().size(), 1u);
    delete fp;
    EXPECT_TRUE(a->GetPolicies().empty());
    EXPECT_TRUE(b->GetPolicies().empty());
    // Logout walks the manager's list, so an entry left behind would be used after its policy was
    // deleted.
    a->Logout();  // applies nothing freed
    b->Logout();
  }
}

TEST(FormPolicyActionTest, DesigningStateAppliesNothing) {
  TControlsForm f;
  f.Add("P", paHide, {"edName"});
  f.form.SetDesigning(true);
  // The same call outside the designing state would hide edName, as an item with no manager is in
  // force.
  f.policy->Apply();
  EXPECT_TRUE(Flag(f["edName"], "Visible"));
}

// --- with a security manager on real tables ---

class FormPolicyDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Db = TTestDatabase::Create("sqlite");
    Db->CreateSecurityTables();
    Form = std::make_unique<THostForm>(Db->ConnectionString());
    Form->AddUser("admin", "a");
    Form->AddUser("clerk", "c");
    // These rows decide the expected results below: admin holds FullAccess and Show, clerk holds
    // only Enable.
    AppendRows(*Form->UserAccess, {{{"Permission", S("FullAccess")}, {"UserName", S("admin")}},
                                   {{"Permission", S("Show")}, {"UserName", S("admin")}},
                                   {{"Permission", S("Enable")}, {"UserName", S("clerk")}}});
    Form->OpenAccessTables();
    Ed = new TTestControl(Form.get());
    Ed->SetName("edPhone");
    Policy = new TvixFormPolicy(Form.get());
    Policy->SetName("vixFormPolicy1");
  }
  void TearDown() override {
    // The form goes before the database its connection uses. Ed and Policy are owned by the form
    // and dangle from here on.
    Form.reset();
    Db.reset();
  }
  TvixPolicyItem* Add(const char* name, TPolicyAction action, const char* control) {
    TvixPolicyItem* item = Policy->GetPolicies()->Add();
    item->SetPolicyName(name);
    item->SetPolicyAction(action);
    item->GetItems()->Add(control);
    return item;
  }
  // Goes through Form->Manager on each call, as does P(), so neither may be used once a test has
  // deleted that manager.
  TvixSecurityManager& M() { return *Form->Manager; }
  TvixPermissionBindary& P() { return *M().GetPermissionBindary(); }

  // Declared before Form so that default destruction, which runs in reverse order, also ends the
  // form first.
  std::unique_ptr<TTestDatabase> Db;
  std::unique_ptr<THostForm> Form;
  TTestControl* Ed = nullptr;
  TvixFormPolicy* Policy = nullptr;
};

TEST_F(FormPolicyDbTest, PoliciesAreInForceUntilTheUserHoldsTheirPermission) {
  // Three items act on the same control, each through a different property, so each permission's
  // effect can be seen separately.
  Add("FullAccess", paReadOnly, "edPhone");
  Add("Show", paHide, "edPhone");
  Add("Enable", paDisable, "edPhone");
  Policy->SetSecurityManager(&M());
  M().Logout();
  EXPECT_TRUE(Ed->GetReadOnly());
  EXPECT_FALSE(Ed->GetVisible());
  EXPECT_FALSE(Ed->GetEnabled());
  ASSERT_TRUE(M().Login("admin", "a"));
  EXPECT_FALSE(Ed->GetReadOnly());
  EXPECT_TRUE(Ed->GetVisible());
  EXPECT_FALSE(Ed->GetEnabled());  // each action is released by its own permission
  // Logging in over admin secures everything again before clerk's permission releases anything, so
  // ReadOnly and Visible return to their secured values.
  ASSERT_TRUE(M().Login("clerk", "c"));
  EXPECT_TRUE(Ed->GetReadOnly());
  EXPECT_FALSE(Ed->GetVisible());
  EXPECT_TRUE(Ed->GetEnabled());
  // A failed login does not keep the previous user: clerk's Enable permission is lost and the
  // control is disabled again.
  EXPECT_FALSE(M().Login("clerk", "wrong"));
  EXPECT_FALSE(Ed->GetEnabled());
}

TEST_F(FormPolicyDbTest, EitherOfTwoPoliciesOfOneActionReleases) {
  Add("FullAccess", paHide, "edPhone");
  // For admin this second item stays in force while the first is released. The control is visible
  // only if all securing is done before any release; handling the items one by one would hide it
  // again here.
  Add("Enable", paHide, "edPhone");
  Policy->SetSecurityManager(&M());
  for (auto [user, pw] : {std::pair{"admin", "a"}, {"clerk", "c"}}) {
    ASSERT_TRUE(M().Login(user, pw));
    EXPECT_TRUE(Ed->GetVisible()) << user;
  }
  M().Logout();
  EXPECT_FALSE(Ed->GetVisible());
}

TEST_F(FormPolicyDbTest, CustomPoliciesAreReleasedWithThePermission) {
  Add("FullAccess", paCustom, "edPhone");
  std::vector<bool> calls;
  Policy->SetOnCustomSecure([&](cmp::TObject*, cmp::TComponent* c, bool secure) {
    EXPECT_EQ(c, Ed);
    calls.push_back(secure);
  });
  // Setting the manager makes no callback itself; the three recorded calls all come from the login
  // below.
  Policy->SetSecurityManager(&M());
  ASSERT_TRUE(M().Login("admin", "a"));
  EXPECT_EQ(calls, (std::vector<bool>{true, true, false}));  // logout, then secure and release
}

TEST_F(FormPolicyDbTest, ManagerAndPolicyForgetEachOther) {
  Policy->SetSecurityManager(&M());
  EXPECT_EQ(M().GetPolicies(), std::vector<TvixFormPolicy*>{Policy});
  // Setting the same manager again must not enter the policy twice.
  Policy->SetSecurityManager(&M());
  EXPECT_EQ(M().GetPolicies().size(), 1u);
  TvixSecurityManager other(nullptr);
  // Changing managers takes the policy off the old list before the new one holds it alone.
  Policy->SetSecurityManager(&other);
  EXPECT_TRUE(M().GetPolicies().empty());
  EXPECT_EQ(other.GetPolicies(), std::vector<TvixFormPolicy*>{Policy});
  // The fixture's Policy pointer dangles after this, so the rest of the test works with p2.
  delete Policy;
  EXPECT_TRUE(other.GetPolicies().empty());

  auto* p2 = new TvixFormPolicy(Form.get());
  p2->SetSecurityManager(&M());
  delete Form->Manager;  // a sibling: the removal notification clears the reference
  EXPECT_EQ(p2->GetSecurityManager(), nullptr);
  {
    TvixSecurityManager elsewhere(nullptr);  // another owner: its destructor clears it
    p2->SetSecurityManager(&elsewhere);
  }
  EXPECT_EQ(p2->GetSecurityManager(), nullptr);
  EXPECT_NO_THROW(p2->Apply());

  // A manager that moves to another owner is forgotten by both sides.
  auto* m2 = new TvixSecurityManager(Form.get());
  p2->SetSecurityManager(m2);
  cmp::TComponent elsewhere(nullptr);
  // From here the local component owns m2 and frees it at the end of the test. The move breaks the
  // link on both sides, although neither object is destroyed.
  elsewhere.InsertComponent(m2);
  EXPECT_EQ(p2->GetSecurityManager(), nullptr);
  EXPECT_TRUE(m2->GetPolicies().empty());
  delete p2;
  EXPECT_NO_THROW(m2->Logout());
}

// --- policy rows ---

TEST_F(FormPolicyDbTest, TableStorageKeysRowsByPermissionAndForm) {
  // In this mode a row is found by permission and form name together, with case counting. The
  // third add therefore overwrites the first row (edA,edB becomes edD, action 255), while "EDIT"
  // gets a row of its own.
  P().SetStorage(psTable);
  Form->Permissions->Open();
  EXPECT_TRUE(P().AddPermission("Edit", "edA,edB", "Form1", paHide));
  EXPECT_TRUE(P().HasAccess("Edit"));  // for the form just written
  EXPECT_TRUE(P().AddPermission("Edit", "edC", "Form2", paDisable));
  // Adding a permission leaves the bindary on the form it last wrote.
  EXPECT_EQ(P().GetFormName(), "Form2");
  EXPECT_TRUE(P().AddPermission("Edit", "edD", "Form1", 255));
  EXPECT_TRUE(P().AddPermission("EDIT", "edE", "Form1", paCustom));  // other case: a new row
  // Updating never inserts: a missing key gives false and adds no row.
  EXPECT_FALSE(P().UpdatePermission("Missing", "x", "Form1", 0));
  EXPECT_TRUE(P().UpdatePermission("Edit", "edF", "Form2", paReadOnly));
  EXPECT_EQ(ReadRows(*Form->Permissions, {"Permission", "Items", "Action", "FormName"}),
            (Rows{{"Edit", "edD", "255", "Form1"},
                  {"Edit", "edF", "3", "Form2"},
                  {"EDIT", "edE", "2", "Form1"}}));
}

TEST_F(FormPolicyDbTest, FormStorageKeysRowsByPermissionAlone) {
  P().SetStorage(psForm);
  P().SetItemField("");
  Form->Permissions->Open();
  EXPECT_TRUE(P().AddPermission("Edit", "edA", "Form1", paHide));
  // The form name is not part of the key here and case is ignored, so "edit" for Form2 overwrites
  // the "Edit" row of Form1 and one row remains.
  EXPECT_TRUE(P().AddPermission("edit", "edB", "Form2", paDisable));
  EXPECT_EQ(ReadRows(*Form->Permissions, {"Permission", "Items", "Action", "FormName"}),
            (Rows{{"edit", "", "0", "Form2"}}));
  P().SetItemField("NoSuchColumn");
  EXPECT_THROW(P().AddPermission("Edit", "x", "Form1", 0), cmp::EDatabaseError);
}

TEST_F(FormPolicyDbTest, LoadFromDataBaseReplacesThePoliciesByTheFormsRows) {
  // The item text is split at commas and spaces, with quotes keeping a name whole, so the first
  // row yields edPhone, ed Two and edThree. The apostrophes in the form name check that it is
  // escaped when the rows are selected.
  AppendRows(*Form->Permissions,
             {{{"Permission", S("Show")}, {"Items", S("edPhone,\"ed Two\" edThree")},
               {"Action", int64_t{paHide}}, {"FormName", S("O'Brien's")}},
              {{"Permission", S("Other")}, {"Items", S("edX")}, {"Action", int64_t{0}},
               {"FormName", S("IWForm2")}},
              {{"Permission", S("Odd")}, {"Items", S("edPhone")}, {"Action", int64_t{0x1FF}},
               {"FormName", S("O'Brien's")}}});
  // Closed on purpose: loading has to open the table itself, and it is left open afterwards.
  Form->Permissions->Close();
  Add("Stored", paDisable, "edPhone");
  Policy->LoadFromDataBase("O'Brien's");  // no manager: nothing
  EXPECT_EQ(Policy->GetPolicies()->Count(), 1);
  Policy->SetSecurityManager(&M());
  P().SetStorage(psForm);
  // With form storage the rows are ignored and the stored item stays.
  Policy->LoadFromDataBase("O'Brien's");
  EXPECT_EQ(Policy->GetPolicies()->Count(), 1);

  P().SetStorage(psTable);
  // A filter already on the table would hide the wanted rows. Loading replaces it and ends with no
  // filter; the earlier one is not put back.
  Form->Permissions->SetFilter("FormName='IWForm2'");
  Policy->LoadFromDataBase("O'Brien's");
  TvixPolicy& pol = *Policy->GetPolicies();
  ASSERT_EQ(pol.Count(), 2);
  EXPECT_EQ(pol.Items(0)->GetPolicyName(), "Show");
  EXPECT_EQ(pol.Items(0)->GetItems()->Items(),
            (std::vector<std::string>{"edPhone", "ed Two", "edThree"}));
  EXPECT_EQ(pol.Items(0)->GetPolicyAction(), paHide);
  // The stored 0x1FF is 511; keeping the low eight bits gives 255.
  EXPECT_EQ(static_cast<int>(pol.Items(1)->GetPolicyAction()), 0xFF);  // low eight bits
  EXPECT_TRUE(Form->Permissions->GetActive());
  EXPECT_FALSE(Form->Permissions->GetFiltered());
  EXPECT_EQ(Form->Permissions->GetFilter(), "");

  // A form without rows ends with an empty list, not with the previous one.
  Policy->LoadFromDataBase("NoSuchForm");
  EXPECT_EQ(pol.Count(), 0);

  P().SetActionField("NoSuchColumn");
  // The failure comes after the item was added but before the cleanup, which is why one item
  // remains and the table is still filtered.
  EXPECT_THROW(Policy->LoadFromDataBase("O'Brien's"), cmp::EDatabaseError);
  EXPECT_EQ(pol.Count(), 1);  // the item being read stays
  EXPECT_TRUE(Form->Permissions->GetFiltered());
}

TEST_F(FormPolicyDbTest, RemoveFromDataBaseDeletesTheExactRow) {
  AppendRows(*Form->Permissions, {{{"Permission", S("Show")}, {"FormName", S("IWForm2")}},
                                  {{"Permission", S("Show")}, {"FormName", S("Other")}}});
  Policy->SetSecurityManager(&M());
  P().SetStorage(psTable);
  Form->Permissions->Close();
  // The closed check comes before the search, so even a missing row raises nothing.
  EXPECT_NO_THROW(Policy->RemoveFromDataBase("IWForm2", "Missing"));  // closed: nothing
  Form->Permissions->Open();
  try {
    // Form names are compared with case here, so "iwform2" does not find the IWForm2 row. The
    // message repeats the names as the caller passed them.
    Policy->RemoveFromDataBase("iwform2", "Show");
    FAIL() << "no exception";
  } catch (const cmp::Exception& e) {
    EXPECT_STREQ(e.what(), "Unable to delete non-existing permission \"Show\" in the form \"iwform2\"");
  }
  // Both columns must match, so the Show row of the other form survives.
  Policy->RemoveFromDataBase("IWForm2", "Show");
  EXPECT_EQ(ReadRows(*Form->Permissions, {"FormName"}), (Rows{{"Other"}}));
}

// --- stored with a form ---

const char* kPolicyForm = R"({
  "class": "THostForm", "name": "IWForm2",
  "components": [
    {"class": "TConnection", "name": "Connection1", "properties": {"ConnectionString": "%CS%"}},
    {"class": "TTable", "name": "tbUsers", "properties": {"Connection": "Connection1", "TableName": "Users"}},
    {"class": "TDataSource", "name": "dsUsers", "properties": {"DataSet": "tbUsers"}},
    {"class": "TTable", "name": "tbPermissions", "properties": {"Connection": "Connection1", "TableName": "Permissions"}},
    {"class": "TDataSource", "name": "dsPermissions", "properties": {"DataSet": "tbPermissions"}},
    {"class": "TvixSecurityManager", "name": "vixSecurityManager1", "properties": {
      "UserBindary": {"DataSource": "dsUsers", "UserNameField": "LoginName"},
      "PermissionBindary": {"DataSource": "dsPermissions", "ItemField": "Items",
                            "ActionField": "Action", "FormNameField": "FormName",
                            "Storage": "%STORAGE%"}}},
    {"class": "TTestControl", "name": "edPhone"},
    {"class": "TTestControl", "name": "edCompany"},
    {"class": "TvixFormPolicy", "name": "vixFormPolicy1", "properties": {
      "Active": %ACTIVE%, "SecurityManager": "vixSecurityManager1",
      "Policies": [{"PolicyName": "FullAccess", "PolicyAction": "paReadOnly", "Items": ["edPhone"]},
                   {"PolicyName": "Show", "PolicyAction": "paHide", "Items": ["edCompany", "edPhone"]}]}}
  ]})";

std::string PolicyForm(const std::string& cs, const char* storage, bool active) {
  std::string s = kPolicyForm;
  // Replaces the first occurrence only, and the key must be present: otherwise find gives npos and
  // replace throws std::out_of_range. %ACTIVE% stands unquoted in the text so that it becomes a
  // JSON boolean.
  auto put = [&](const std::string& key, const std::string& v) { s.replace(s.find(key), key.size(), v); };
  put("%CS%", cs);
  put("%STORAGE%", storage);
  put("%ACTIVE%", active ? "true" : "false");
  return s;
}

TEST_F(FormPolicyDbTest, PoliciesStoredWithTheFormReadApplyAndWriteBack) {
  const std::string text = PolicyForm(Db->ConnectionString(), "psForm", true);
  THostForm host(nullptr);
  // Nobody is logged in on this new form, so both stored items are in force as soon as reading
  // ends.
  cmp::ReadComponent(host, text);
  auto* phone = static_cast<TTestControl*>(host.FindComponent("edPhone"));
  auto* company = static_cast<TTestControl*>(host.FindComponent("edCompany"));
  auto* fp = static_cast<TvixFormPolicy*>(host.FindComponent("vixFormPolicy1"));
  EXPECT_TRUE(phone->GetReadOnly());  // applied once loaded
  EXPECT_FALSE(phone->GetVisible());
  EXPECT_FALSE(company->GetVisible());
  // The manager is stored by name; reading resolves it to the object and also enters the policy in
  // that manager's list.
  EXPECT_EQ(fp->GetSecurityManager()->GetPolicies(), std::vector<TvixFormPolicy*>{fp});
  EXPECT_EQ(fp->GetPolicies()->Items(1)->GetItems()->GetCommaText(), "edCompany,edPhone");

  auto j = nlohmann::json::parse(cmp::WriteComponent(host));
  auto expected = nlohmann::json::parse(text);
  // The comparison takes the last component on both sides, so the policy must stay last in
  // kPolicyForm.
  expected["components"].back()["properties"].erase("Active");  // the default is not written
  // Applying changed the controls; the policy itself writes back as read.
  EXPECT_EQ(j["components"].back(), expected["components"].back());
}

TEST_F(FormPolicyDbTest, TableStorageLoadsTheRowsWhenTheFormLoads) {
  AppendRows(*Form->Permissions, {{{"Permission", S("Show")}, {"Items", S("edCompany")},
                                   {"Action", int64_t{paDisable}}, {"FormName", S("IWForm2")}}});
  Form->Permissions->Close();
  for (bool active : {true, false}) {
    SCOPED_TRACE(active);
    THostForm host(nullptr);
    // The stored text names two items, but table storage replaces them with the single IWForm2
    // row, which disables edCompany.
    cmp::ReadComponent(host, PolicyForm(Db->ConnectionString(), "psTable", active));
    auto* phone = static_cast<TTestControl*>(host.FindComponent("edPhone"));
    auto* company = static_cast<TTestControl*>(host.FindComponent("edCompany"));
    auto* fp = static_cast<TvixFormPolicy*>(host.FindComponent("vixFormPolicy1"));
    ASSERT_EQ(fp->GetPolicies()->Count(), 1);  // the stored list is replaced
    // Active decides only whether the policy is applied on loading: true leaves the control
    // disabled, false leaves it enabled until the logout below.
    EXPECT_EQ(company->GetEnabled(), !active);
    // The stored FullAccess item would have made this read-only, so false shows it was dropped
    // before anything was applied.
    EXPECT_FALSE(phone->GetReadOnly());
    fp->GetSecurityManager()->Logout();  // logout applies whatever Active says
    EXPECT_FALSE(company->GetEnabled());
  }
}

TEST_F(FormPolicyDbTest, DesigningFormsNeitherLoadNorApply) {
  AppendRows(*Form->Permissions, {{{"Permission", S("Show")}, {"Items", S("edCompany")},
                                   {"Action", int64_t{paHide}}, {"FormName", S("IWForm2")}}});
  Form->Permissions->Close();
  THostForm host(nullptr);
  // Must be set before reading, since loading the rows and applying the policy both happen as part
  // of it.
  host.SetDesigning(true);
  cmp::ReadComponent(host, PolicyForm(Db->ConnectionString(), "psTable", true));
  auto* fp = static_cast<TvixFormPolicy*>(host.FindComponent("vixFormPolicy1"));
  // The two stored items remain although table storage is set and a matching row exists; the
  // permissions table is not even opened.
  EXPECT_EQ(fp->GetPolicies()->Count(), 2);
  EXPECT_TRUE(static_cast<TTestControl*>(host.FindComponent("edPhone"))->GetVisible());
  EXPECT_FALSE(static_cast<db::TDataSet*>(host.FindComponent("tbPermissions"))->GetActive());
}

}  // namespace
