// SPDX-License-Identifier: MIT
#include "TestForms.h"

#include <mutex>
#include <thread>
#include <utility>

#include "platform/web/Application.h"
#include "platform/web/Server.h"

namespace webtest {

using namespace web;

// Goes up in the constructor and down in the destructor, so tests can check that forms are really
// freed. It is static and atomic because it spans every form of the class and may be read on
// another thread than the one changing it.
std::atomic<int> TTestForm::liveForms{0};
std::atomic<int> TSecondForm::liveForms{0};

// The strings are what the form file's names are matched against, and loading fills the bound
// pointers, which start as null. Renaming a control or handler means changing its string and the
// form file together.
CMP_REGISTER_CLASS(TTestForm, b) {
  b.Field("lbStatus", &TTestForm::lbStatus);
  b.Field("edName", &TTestForm::edName);
  b.Field("edPass", &TTestForm::edPass);
  b.Field("btLogin", &TTestForm::btLogin);
  b.Field("btLogout", &TTestForm::btLogout);
  b.Field("btFail", &TTestForm::btFail);
  b.Field("btOpen", &TTestForm::btOpen);
  b.Field("cbAgree", &TTestForm::cbAgree);
  b.Field("edCity", &TTestForm::edCity);
  b.Field("rgPanel", &TTestForm::rgPanel);
  b.Field("edInside", &TTestForm::edInside);
  b.Handler("IWAppFormCreate", &TTestForm::IWAppFormCreate);
  b.Handler("IWAppFormRender", &TTestForm::IWAppFormRender);
  b.Handler("btLoginClick", &TTestForm::btLoginClick);
  b.Handler("btLogoutClick", &TTestForm::btLogoutClick);
  b.Handler("edNameAsyncKeyUp", &TTestForm::edNameAsyncKeyUp);
  b.Handler("btFailAsyncClick", &TTestForm::btFailAsyncClick);
  b.Handler("btFailClick", &TTestForm::btFailClick);
  b.Handler("btSaveClick", &TTestForm::btSaveClick);
  b.Handler("btOpenAsyncClick", &TTestForm::btOpenAsyncClick);
  b.Handler("cbAgreeAsyncClick", &TTestForm::cbAgreeAsyncClick);
}

TTestForm::TTestForm(cmp::TComponent* AOwner) : TIWAppForm(AOwner) {
  ++liveForms;
  LoadFromResource("TestForm.json");
}
TTestForm::~TTestForm() { --liveForms; }

// Counted per form object, unlike the static liveForms.
void TTestForm::IWAppFormCreate(cmp::TObject*) { ++createCount; }
void TTestForm::IWAppFormRender(cmp::TObject*) { ++renderCount; }

void TTestForm::btLoginClick(cmp::TObject*) {
  ++loginClicks;
  seenName = edName->GetText();
  seenPass = edPass->GetText();
  lbStatus->SetCaption("logged in as " + seenName);
  // Stays disabled until edNameAsyncKeyUp runs with a name in the box.
  btLogin->SetEnabled(false);
  loginUser = seenName;
  // Read once at login, so FoldState later carries the cookie of the login request and not that of
  // whichever request comes last.
  loginDevice = RequestCookie("device");
}

namespace {
// Guards the list below, which all forms of the process share and a test may take while a handler
// is running.
std::mutex unfoldedMu;
std::vector<std::string> unfolded;
}  // namespace

// User "ann" on device "d1" gives "ann|d1". Without a login the result is empty, whatever
// loginDevice holds.
std::string TTestForm::FoldState() const {
  return loginUser.empty() ? std::string() : loginUser + "|" + loginDevice;
}

void TTestForm::UnfoldState(const std::string& State) {
  {
    // Held only for the shared list; the members set afterwards belong to this form alone.
    std::lock_guard lock(unfoldedMu);
    unfolded.push_back(State);
  }
  // The first bar splits the state: "ann|d1" has it at 3, giving "ann" and "d1". With no bar,
  // substr takes the whole text as the user and the device is left empty.
  const size_t bar = State.find('|');
  loginUser = State.substr(0, bar);
  loginDevice = bar == std::string::npos ? std::string() : State.substr(bar + 1);
  lbStatus->SetCaption("logged in as " + loginUser);
}

std::vector<std::string> TTestForm::TakeUnfolded() {
  std::lock_guard lock(unfoldedMu);
  // Hands the list over and leaves an empty one, so each state is reported to one caller only.
  return std::exchange(unfolded, {});
}

void TTestForm::btLogoutClick(cmp::TObject*) {
  // An empty user also empties FoldState and FoldKey.
  loginUser.clear();
  loginDevice.clear();
  lbStatus->SetCaption("logged out");
  edName->SetText("");
  edPass->SetText("");
}

void TTestForm::edNameAsyncKeyUp(cmp::TObject*, cmp::TStringList*) {
  // Lets tests stop the server while a handler runs.
  if (edName->GetText() == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(300));
  btLogin->SetEnabled(!edName->GetText().empty());
}

void TTestForm::btFailAsyncClick(cmp::TObject*, cmp::TStringList*) {
  // Set before the throw, so a test can see what becomes of a change made by a handler that then
  // fails.
  lbStatus->SetCaption("changed before the failure");
  // The angle brackets show whether the message is escaped on its way to the page.
  throw cmp::Exception("Something <went> wrong");
}

void TTestForm::btFailClick(cmp::TObject*) { throw cmp::Exception("Full submit failed"); }

void TTestForm::btSaveClick(cmp::TObject*) { lbStatus->SetCaption("saved " + edCity->GetText()); }

void TTestForm::btOpenAsyncClick(cmp::TObject*, cmp::TStringList*) {
  (new TSecondForm(nullptr))->Show();
}

void TTestForm::cbAgreeAsyncClick(cmp::TObject*, cmp::TStringList*) {
  lbStatus->SetCaption(cbAgree->GetChecked() ? "agreed" : "not agreed");
}

CMP_REGISTER_CLASS(TSecondForm, b) {
  b.Field("lbDepth", &TSecondForm::lbDepth);
  b.Handler("btCloseClick", &TSecondForm::btCloseClick);
  b.Handler("btCloseAsyncClick", &TSecondForm::btCloseAsyncClick);
  b.Handler("btDeeperClick", &TSecondForm::btDeeperClick);
}

TSecondForm::TSecondForm(cmp::TComponent* AOwner) : TIWAppForm(AOwner) {
  ++liveForms;
  LoadFromResource("SecondForm.json");
}
TSecondForm::~TSecondForm() { --liveForms; }

void TSecondForm::btCloseClick(cmp::TObject*) { Release(); }
void TSecondForm::btCloseAsyncClick(cmp::TObject*, cmp::TStringList*) { Release(); }
void TSecondForm::btDeeperClick(cmp::TObject*) {
  auto* f = new TSecondForm(nullptr);
  // Each level adds a plus to its opener's caption: "x" opens "x+", which opens "x++". The
  // constructor has already loaded lbDepth, so it can be set before Show.
  f->lbDepth->SetCaption(lbDepth->GetCaption() + "+");
  f->Show();
}

CMP_REGISTER_CLASS(TWidgetsForm, b) {
  b.Field("tvItems", &TWidgetsForm::tvItems);
  b.Field("tabMain", &TWidgetsForm::tabMain);
  b.Field("pgFirst", &TWidgetsForm::pgFirst);
  b.Field("pgSecond", &TWidgetsForm::pgSecond);
  b.Field("edFirst", &TWidgetsForm::edFirst);
  b.Field("edSecond", &TWidgetsForm::edSecond);
  b.Field("rgKind", &TWidgetsForm::rgKind);
  b.Handler("tvItemsTreeItemClick", &TWidgetsForm::tvItemsTreeItemClick);
  b.Handler("rgKindClick", &TWidgetsForm::rgKindClick);
  b.Handler("btFirstAsyncClick", &TWidgetsForm::btFirstAsyncClick);
}

TWidgetsForm::TWidgetsForm(cmp::TComponent* AOwner) : TIWAppForm(AOwner) {
  LoadFromResource("WidgetsForm.json");
  // Users with their permissions, as the security dialog fills its trees.
  auto add = [this](web::TIWTreeViewItem* parent, const std::string& name) {
    web::TIWTreeViewItem* it = tvItems->Items().Add(parent);
    // Captions are HTML, as the click handler's span shows, so "bob <the> builder" must be escaped
    // here.
    it->SetCaption(web::HtmlEscape(name));
    // Keeps the unescaped name for tvItemsTreeItemClick to build its caption from.
    it->SetUserData(new cmp::TStringList({name}));
    it->SetName(tvItems->HTMLName() + std::to_string(it->Index()));
    it->SetImageDocument(parent ? "/files/permission.gif" : "/files/user.gif");
    it->SetImageOpenFolder("/files/user.gif");
    it->SetImageClosedFolder("/files/user.gif");
    return it;
  };
  web::TIWTreeViewItem* admin = add(nullptr, "admin");
  add(admin, "FullAccess");
  add(admin, "Config");
  web::TIWTreeViewItem* bob = add(nullptr, "bob <the> builder");
  add(bob, "Access");
}

void TWidgetsForm::tvItemsTreeItemClick(cmp::TObject*, web::TIWTreeViewItem* item) {
  clicked.push_back(item->GetName());
  tvItems->SetSelected(item);
  tvItems->SetScrollToName(item->GetName());
  // Built from the stored name and not the current caption, so a second click neither nests spans
  // nor escapes twice.
  item->SetCaption("<span style=\"background-color:blue\">" +
                   web::HtmlEscape(item->GetUserData()->Get(0)) + "</span>");
  item->GetFont()->SetColor(web::clWhite);
}

void TWidgetsForm::rgKindClick(cmp::TObject*) {
  // Shares one list with the tree and button handlers, so a test can check the order of events
  // across controls; index 1 is logged as "radio 1".
  clicked.push_back("radio " + std::to_string(rgKind->GetItemIndex()));
}

void TWidgetsForm::btFirstAsyncClick(cmp::TObject*, cmp::TStringList*) {
  clicked.push_back("first " + edFirst->GetText());
}

}  // namespace webtest
