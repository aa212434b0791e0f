// SPDX-License-Identifier: MIT
#include "platform/web/AppForm.h"

#include <algorithm>

#include "platform/components/FormFile.h"
#include "platform/components/TextUtils.h"
#include "platform/web/Application.h"
#include "platform/web/PageWriter.h"
#include "platform/web/Random.h"

namespace web {

// Keeps a web form's controls and turns them into a page, reusing earlier output where nothing
// changed. What is kept lives in layers: an index of the controls, HTML per control, the whole
// body, and the tab numbering. ControlChanged invalidates the body and Notification the index,
// while DropRenderings gives the memory back. RenderPage settles the tab numbers first, then
// reuses or rebuilds the body and writes the surrounding page around it.
CMP_REGISTER_CLASS(TIWContainerLayout, b) {}

CMP_REGISTER_CLASS(TIWAppForm, b) {
  b.Text("Title", &TIWAppForm::GetTitle, &TIWAppForm::SetTitle, "");
  b.Integer("Width", &TIWAppForm::GetWidth, &TIWAppForm::SetWidth, 0);
  b.Integer("Height", &TIWAppForm::GetHeight, &TIWAppForm::SetHeight, 0);
  b.Integer("Color", &TIWAppForm::GetColor, &TIWAppForm::SetColor, clNone);
  b.Boolean("LockUntilLoaded", &TIWAppForm::GetLockUntilLoaded, &TIWAppForm::SetLockUntilLoaded,
            true);
  b.Boolean("LockOnSubmit", &TIWAppForm::GetLockOnSubmit, &TIWAppForm::SetLockOnSubmit, true);
  b.Boolean("ShowHint", &TIWAppForm::GetShowHint, &TIWAppForm::SetShowHint, true);
  b.Boolean("XPTheme", &TIWAppForm::GetXPTheme, &TIWAppForm::SetXPTheme, true);
  b.Enum("ConnectionMode", &TIWAppForm::GetConnectionMode, &TIWAppForm::SetConnectionMode, cmAny,
         {"cmAny", "cmSecure"});
  b.Boolean("AllowPageAccess", &TIWAppForm::GetAllowPageAccess, &TIWAppForm::SetAllowPageAccess,
            true);
  b.Boolean("RenderInvisibleControls", &TIWAppForm::GetRenderInvisibleControls,
            &TIWAppForm::SetRenderInvisibleControls, false);
  b.Component<TIWContainerLayout>("LayoutMgr", &TIWAppForm::GetLayoutMgr,
                                  &TIWAppForm::SetLayoutMgr);
  b.Component<TIWControl>("ActiveControl", &TIWAppForm::GetActiveControl,
                          &TIWAppForm::SetActiveControl);
  b.Event<cmp::TNotifyEvent>("OnCreate", &TIWAppForm::GetOnCreate, &TIWAppForm::SetOnCreate);
  b.Event<cmp::TNotifyEvent>("OnRender", &TIWAppForm::GetOnRender, &TIWAppForm::SetOnRender);
  b.Event<cmp::TNotifyEvent>("OnDestroy", &TIWAppForm::GetOnDestroy, &TIWAppForm::SetOnDestroy);
}

// WebApplication() may give null, so a form can exist without an application; the uses of
// FApplication below test for that.
TIWAppForm::TIWAppForm(cmp::TComponent* AOwner)
    : TComponent(AOwner), FApplication(WebApplication()), FToken(RandomHex(16)) {
  if (FApplication) FApplication->AddForm(this);
}

// The order matters. OnDestroy runs while the controls still exist, then the change list is
// emptied and the controls' links to it are cut. The components are destroyed here, not left to
// the base class, while the members that ControlChanged and Notification use are still alive.
TIWAppForm::~TIWAppForm() {
  if (FOnDestroy) {
    try {
      FOnDestroy(this);
    } catch (...) {
      // A destructor cannot report it; the form goes all the same.
    }
  }
  // Nothing is answered any more: the controls need not report their changes.
  FTearingDown = true;
  for (TIWControl* c : FChanged) c->FChangedIn = nullptr;
  FChanged.clear();
  DestroyComponents();
  if (FApplication) FApplication->RemoveForm(this);
}

void TIWAppForm::SetLayoutMgr(TIWContainerLayout* v) { FLayoutMgr = v; }

// OnCreate fires after the resource has been read, so its handler finds the controls and
// properties in place.
void TIWAppForm::LoadFromResource(std::string_view resourceName) {
  cmp::ReadComponentResource(*this, resourceName);
  DoCreate();
}

void TIWAppForm::DoCreate() {
  if (FCreated) return;
  // Set before the handler runs, so a handler that leads back here does not fire OnCreate again.
  FCreated = true;
  if (FOnCreate) FOnCreate(this);
}

void TIWAppForm::DoRender() {
  if (FOnRender) FOnRender(this);
}

void TIWAppForm::Show() {
  FReleased = false;
  if (FApplication) FApplication->ShowForm(this);
}

void TIWAppForm::Release() {
  FReleased = true;
  if (FApplication) FApplication->ReleaseForm(this);
}

// Built on first use and kept until something invalidates it. The returned reference is to the
// cached object itself, so its contents change when DropRenderings or a rebuild replaces them.
const TIWAppForm::TIndex& TIWAppForm::Index() const {
  if (FIndexValid) return FIndex;
  FIndex = TIndex();
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TIWControl*>(Components(i))) {
      // The size before push_back is the control's own place in All: the first control gets 0, the
      // second 1.
      FIndex.Position[c] = FIndex.All.size();
      FIndex.All.push_back(c);
      if (!c->GetName().empty()) FIndex.ByName.emplace(cmp::LowerCaseAscii(c->GetName()), c);
      if (c->Volatile()) FIndex.Volatile.push_back(c);
      if (c->ReadsMissingValue()) FIndex.ReadMissing.push_back(c);
    }
  FIndexValid = true;
  return FIndex;
}

// Reacts only to components this form owns. Any such arrival or departure makes the index stale,
// even for one being destroyed.
void TIWAppForm::Notification(cmp::TComponent* AComponent, cmp::TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (!AComponent || AComponent->Owner() != this) return;
  IndexChanged(true);
  // A live control moving between owners takes its kept text along; one being made or freed
  // counts itself in its own constructor and destructor.
  if (AComponent->IsDestroying()) return;
  // A control keeping 300 bytes adds 300 on insertion and takes 300 off on removal. The cast to a
  // signed type comes before the multiplication, since an unsigned count times -1 could wrap.
  if (auto* c = dynamic_cast<TIWControl*>(AComponent))
    FKeptBytes += static_cast<int64_t>(c->KeptPostedBytes()) * (Operation == cmp::opInsert ? 1 : -1);
}

// The kept body is dropped even during teardown, but the control is then not listed. FChangedIn
// marks a listed control; ControlGone and the destructor clear it.
void TIWAppForm::ControlChanged(TIWControl* c) {
  FKeptBodyValid = false;
  if (FTearingDown) return;
  c->FChangedIn = this;
  FChanged.push_back(c);
}

// Moves the last entry into the gap instead of shifting the rest, so FChanged has no dependable
// order: removing A from A, B, C leaves C, B.
void TIWAppForm::ControlGone(TIWControl* c) {
  auto it = std::find(FChanged.begin(), FChanged.end(), c);
  if (it != FChanged.end()) {
    *it = FChanged.back();
    FChanged.pop_back();
  }
  c->FChangedIn = nullptr;
}

std::vector<TIWControl*> TIWAppForm::AllControls() const { return Index().All; }

// Controls without a parent, in tab order and not in the order they were added. Both the body and
// the tab numbering start from this list.
std::vector<TIWControl*> TIWAppForm::TopControls() const {
  std::vector<TIWControl*> out;
  for (TIWControl* c : Index().All)
    if (!c->GetParent()) out.push_back(c);
  SortByTabOrder(out);
  return out;
}

TIWControl* TIWAppForm::FindControl(std::string_view name) const {
  const TIndex& index = Index();
  auto it = index.ByName.find(cmp::LowerCaseAscii(name));
  return it == index.ByName.end() ? nullptr : it->second;
}

// Picks the controls a post concerns without visiting every control on the form. The result
// follows the order of the index, whatever order the browser sent the fields in.
std::vector<TIWControl*> TIWAppForm::PostedInputs(const TPostedValues& values) const {
  const TIndex& index = Index();
  std::vector<TIWControl*> out;
  auto take = [&out](TIWControl* c) {
    if (c->TakesPostedValue()) out.push_back(c);
  };
  for (const auto& [name, value] : values) {
    TIWControl* c = FindControl(name);
    // FindControl ignores case, but a field must match HTMLName exactly: "edit1" finds a control
    // whose HTMLName is "EDIT1" and is still passed over.
    if (c && c->HTMLName() == name) take(c);
  }
  // These controls must be asked even when the post holds no field for them, because absence is
  // itself a value to them.
  for (TIWControl* c : index.ReadMissing) take(c);
  std::sort(out.begin(), out.end(), [&index](const TIWControl* a, const TIWControl* b) {
    return index.Position.at(a) < index.Position.at(b);
  });
  // unique removes only neighbours, so it relies on the sort above to bring duplicates together.
  out.erase(std::unique(out.begin(), out.end()), out.end());  // a ticked check box twice
  return out;
}

// Uses the stored numbering while it is current, else computes one for this context alone without
// storing it; RefreshTabs is what updates the form.
TRenderContext TIWAppForm::RenderContext() const {
  TRenderContext ctx;
  ctx.Form = this;
  ctx.ShowHint = FShowHint;
  ctx.RenderInvisible = FRenderInvisibleControls;
  ctx.TabIndexes = FTabsValid && FTabs ? FTabs
                                       : std::make_shared<const TTabIndexes>(TabSequence(TopControls()));
  return ctx;
}

// Brings the numbering up to date and marks the controls it affects. One that moves from 2 to 3 is
// marked as changed, and so is one the old numbering lacked.
void TIWAppForm::RefreshTabs() {
  if (FTabsValid && FTabs) return;
  auto tabs = std::make_shared<const TTabIndexes>(TabSequence(TopControls()));
  // A control whose number moved renders another tabindex.
  if (FTabs) {
    for (const auto& [c, i] : *tabs) {
      auto old = FTabs->find(c);
      if (old == FTabs->end() || old->second != i) const_cast<TIWControl*>(c)->Changed();
    }
  } else if (FTabsDropped && !FTabsValid) {
    // The numbering the browser has was dropped before the sequence changed: every control is
    // compared with what the browser shows.
    FAllChanged = true;
    FKeptBodyValid = false;
  }
  // Replaced only after the comparison, which needs the old numbering.
  FTabs = std::move(tabs);
  FTabsValid = true;
  FTabsDropped = false;
}

// Gives back the memory of everything that can be rebuilt. It walks Components directly, since
// calling Index() could build the very index that is freed below.
void TIWAppForm::DropRenderings() {
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TIWControl*>(Components(i))) c->FKeptHtml.reset();
  std::string().swap(FKeptBody);  // assigning an empty string would keep the old buffer
  FKeptBodyValid = false;
  FIndex = TIndex();
  FIndexValid = false;
  // A numbering not yet current is kept: the next one is compared with it.
  if (FTabsValid && FTabs) {
    // FTabsValid stays true. If the sequence is unchanged at the next page, RefreshTabs just
    // recomputes the same numbers; if it was invalidated meanwhile, FTabsDropped tells it that
    // there is nothing to compare with.
    FTabs.reset();
    FTabsDropped = true;
  }
}

// An estimate of what DropRenderings could free. Strings count by capacity, the memory they hold,
// not by length. With ten controls indexed and numbered, the last two terms add 960 and 400 bytes.
size_t TIWAppForm::KeptRenderingBytes() const {
  size_t n = FKeptBody.capacity();
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<const TIWControl*>(Components(i)); c && c->FKeptHtml)
      n += sizeof(*c->FKeptHtml) + c->FKeptHtml->Html.capacity() +
           c->FKeptHtml->Holes.capacity() * sizeof(c->FKeptHtml->Holes[0]);
  if (FIndexValid) n += FIndex.All.size() * 96;  // its vectors and maps, per control
  if (FTabs) n += FTabs->size() * 40;
  return n;
}

// Renders every top control afresh into one tree, bypassing the kept body; RenderPage compares its
// output with this when checking is on.
THtmlNode TIWAppForm::RenderBody() const {
  TRenderContext ctx = RenderContext();
  THtmlNode page = RenderBodyShell();
  std::vector<TIWControl*> top = TopControls();
  page.Children().reserve(top.size());
  for (const TIWControl* c : top) page.Add(c->Render(ctx));
  return page;
}

THtmlNode TIWAppForm::RenderBodyShell() const {
  THtmlNode page("div");
  page.Attr("id", wire::kIdPage);
  page.AddClass(ClassName());
  page.Style("position", "relative");
  // A size of 0 writes no style, so the page is left without a fixed width or height; 800 gives
  // "800px".
  if (FWidth > 0) page.Style("width", std::to_string(FWidth) + "px");
  if (FHeight > 0) page.Style("height", std::to_string(FHeight) + "px");
  if (std::string bg = ColorToCss(FColor); !bg.empty()) page.Style("background-color", bg);
  return page;
}

std::string TIWAppForm::RenderPage(std::string_view pendingAlert, std::string_view notice) {
  // Must come before the kept body is tested, because a moved tab number can make that body stale.
  RefreshTabs();
  // Builds all that surrounds the body. Token, version, alert, notice and focus are written anew
  // for each page, so they can change without making the kept body stale.
  auto page = [&](THtmlNode pageBody) {
    THtmlNode html("html");
    html.Attr("lang", "en");  // the captions and messages are English
    THtmlNode& head = html.Add(THtmlNode("head"));
    head.Add(THtmlNode("meta")).Attr("charset", "utf-8");
    // Phones draw the page at their own width; the runtime then scales the fixed layout to fit.
    head.Add(THtmlNode("meta")).Attr("name", "viewport").Attr("content", "width=device-width, initial-scale=1");
    head.Add(THtmlNode("title")).AddText(FTitle);
    head.Add(THtmlNode("link")).Attr("rel", "stylesheet").Attr("href", "/$/ks.css");
    head.Add(THtmlNode("script")).Attr("src", "/$/ks.js").Flag("defer");
    THtmlNode& body = html.Add(THtmlNode("body"));
    if (FXPTheme) body.AddClass("ks-xp");
    if (FLockUntilLoaded) body.AddClass(wire::kClassLocked);
    if (FLockOnSubmit) body.Attr(wire::kAttrLockSubmit, "1");
    if (!pendingAlert.empty()) body.Attr(wire::kAttrAlert, std::string(pendingAlert));
    if (FActiveControl) body.Attr(wire::kAttrActive, FActiveControl->HTMLName());
    if (FFocusNext) body.Attr(wire::kAttrFocus, FFocusNext->HTMLName());
    if (!notice.empty())
      body.Add(THtmlNode("p"))
          .Attr("id", wire::kIdNotice)
          .Attr("role", "alert")
          .AddText(std::string(notice));
    // The form is the page's main content, the landmark screen readers jump to.
    THtmlNode& form = body.Add(THtmlNode("main")).Add(THtmlNode("form"));
    form.Attr("id", wire::kIdForm).Attr("method", "post").Attr("action", "/");
    form.Attr("autocomplete", "off").Flag("novalidate");
    form.Add(THtmlNode("input")).Attr("type", "hidden").Attr("name", wire::kFieldToken).Attr("value", FToken);
    if (FApplication)
      form.Add(THtmlNode("input"))
          .Attr("type", "hidden")
          .Attr("name", wire::kFieldVersion)
          .Attr("value", std::to_string(FApplication->PageVersion()));
    form.Add(std::move(pageBody));
    body.Add(THtmlNode("div")).Attr("id", "ks-lock");
    // What the runtime reads out of the page's status texts, for screen readers.
    body.Add(THtmlNode("div")).Attr("id", wire::kIdAnnounce).Attr("role", "status").Attr("aria-live", "polite");
    return html;
  };
  // The body as the last page had it while nothing on it changed (in one piece, which a server
  // of many sessions reads faster than the controls' pieces); else from what each control kept.
  if (!FKeptBodyValid) {
    // Each top control goes in as a hole, which the callback below fills through TPageWriter
    // instead of building nodes for it.
    THtmlNode shell = RenderBodyShell();
    std::vector<TIWControl*> top = TopControls();
    shell.Children().reserve(top.size());
    for (const TIWControl* c : top) shell.Add(THtmlNode::Hole(c));
    TRenderContext ctx = RenderContext();
    ctx.Holes = true;
    FKeptBody.clear();
    WriteHtml(shell, FKeptBody,
              [&ctx](const TIWControl* c, std::string& o) { TPageWriter::Write(*c, ctx, o); });
    // Only a page of modest size stays whole in the session's memory.
    FKeptBodyValid = Index().Volatile.empty() && FKeptBody.size() <= kMaxKeptBody;
  }
  std::string out;
  out.reserve(FKeptBody.size() + 1024);
  out += "<!DOCTYPE html>";
  // The page has a single hole, filled with the finished body text, so the body is not parsed or
  // rebuilt as nodes.
  WriteHtml(page(THtmlNode::Hole(nullptr)), out,
            [this](const TIWControl*, std::string& o) { o += FKeptBody; });
  // Still invalid here means that a control is volatile or the body exceeds kMaxKeptBody. The text
  // has served this page, and shrink_to_fit asks for its buffer to be released, which clear alone
  // does not do.
  if (!FKeptBodyValid) {
    FKeptBody.clear();
    FKeptBody.shrink_to_fit();
  }
  // Builds the page a second time without kept pieces and compares. This must precede the reset of
  // FFocusNext, which page() reads, or the two would differ.
  if (TPageDiff::Checking()) {
    std::string whole = "<!DOCTYPE html>";
    WriteHtml(page(RenderBody()), whole);
    TPageWriter::Check(*this, out, whole);
  }
  // A focus request holds for one page only.
  FFocusNext = nullptr;
  return out;
}

// The kept body stays valid, as the token is written outside it; the next RenderPage carries the
// new one.
void TIWAppForm::RenewToken() { FToken = RandomHex(16); }

}  // namespace web
