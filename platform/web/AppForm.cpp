#include "platform/web/AppForm.h"

#include <algorithm>

#include "platform/components/FormFile.h"
#include "platform/components/TextUtils.h"
#include "platform/web/Application.h"
#include "platform/web/Random.h"

namespace web {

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
  b.Event<cmp::TNotifyEvent>("OnCreate", &TIWAppForm::GetOnCreate, &TIWAppForm::SetOnCreate);
  b.Event<cmp::TNotifyEvent>("OnRender", &TIWAppForm::GetOnRender, &TIWAppForm::SetOnRender);
  b.Event<cmp::TNotifyEvent>("OnDestroy", &TIWAppForm::GetOnDestroy, &TIWAppForm::SetOnDestroy);
}

TIWAppForm::TIWAppForm(cmp::TComponent* AOwner)
    : TComponent(AOwner), FApplication(WebApplication()), FToken(RandomHex(16)) {
  if (FApplication) FApplication->AddForm(this);
}

TIWAppForm::~TIWAppForm() {
  if (FOnDestroy) {
    try {
      FOnDestroy(this);
    } catch (...) {
      // A destructor cannot report it; the form goes all the same.
    }
  }
  DestroyComponents();
  if (FApplication) FApplication->RemoveForm(this);
}

void TIWAppForm::SetLayoutMgr(TIWContainerLayout* v) { FLayoutMgr = v; }

void TIWAppForm::LoadFromResource(std::string_view resourceName) {
  cmp::ReadComponentResource(*this, resourceName);
  DoCreate();
}

void TIWAppForm::DoCreate() {
  if (FCreated) return;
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

std::vector<TIWControl*> TIWAppForm::AllControls() const {
  std::vector<TIWControl*> out;
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TIWControl*>(Components(i))) out.push_back(c);
  return out;
}

std::vector<TIWControl*> TIWAppForm::TopControls() const {
  std::vector<TIWControl*> out;
  for (TIWControl* c : AllControls())
    if (!c->GetParent()) out.push_back(c);
  return out;
}

TIWControl* TIWAppForm::FindControl(std::string_view name) const {
  return dynamic_cast<TIWControl*>(FindComponent(name));
}

TRenderContext TIWAppForm::RenderContext() const {
  TRenderContext ctx;
  ctx.Form = this;
  ctx.ShowHint = FShowHint;
  ctx.RenderInvisible = FRenderInvisibleControls;
  ctx.TabIndexes = std::make_shared<const TTabIndexes>(TabSequence(TopControls()));
  return ctx;
}

THtmlNode TIWAppForm::RenderBody() const {
  TRenderContext ctx = RenderContext();
  THtmlNode page("div");
  page.Attr("id", "ks-page");
  page.AddClass(ClassName());
  page.Style("position", "relative");
  if (FWidth > 0) page.Style("width", std::to_string(FWidth) + "px");
  if (FHeight > 0) page.Style("height", std::to_string(FHeight) + "px");
  if (std::string bg = ColorToCss(FColor); !bg.empty()) page.Style("background-color", bg);
  std::vector<TIWControl*> top = TopControls();
  page.Children().reserve(top.size());
  for (const TIWControl* c : top) page.Add(c->Render(ctx));
  return page;
}

std::string TIWAppForm::RenderPage(std::string_view pendingAlert) const {
  THtmlNode html("html");
  THtmlNode& head = html.Add(THtmlNode("head"));
  head.Add(THtmlNode("meta")).Attr("charset", "utf-8");
  head.Add(THtmlNode("title")).AddText(FTitle);
  head.Add(THtmlNode("link")).Attr("rel", "stylesheet").Attr("href", "/$/ks.css");
  head.Add(THtmlNode("script")).Attr("src", "/$/ks.js").Flag("defer");
  THtmlNode& body = html.Add(THtmlNode("body"));
  if (FXPTheme) body.AddClass("ks-xp");
  if (FLockUntilLoaded) body.AddClass(wire::kClassLocked);
  if (FLockOnSubmit) body.Attr(wire::kAttrLockSubmit, "1");
  if (!pendingAlert.empty()) body.Attr(wire::kAttrAlert, std::string(pendingAlert));
  THtmlNode& form = body.Add(THtmlNode("form"));
  form.Attr("id", wire::kIdForm).Attr("method", "post").Attr("action", "/");
  form.Attr("autocomplete", "off").Flag("novalidate");
  form.Add(THtmlNode("input")).Attr("type", "hidden").Attr("name", wire::kFieldToken).Attr("value", FToken);
  form.Add(RenderBody());
  body.Add(THtmlNode("div")).Attr("id", "ks-lock");
  std::string out;
  out.reserve(16384);
  out += "<!DOCTYPE html>";
  WriteHtml(html, out);
  return out;
}

void TIWAppForm::RenewToken() { FToken = RandomHex(16); }

}  // namespace web
