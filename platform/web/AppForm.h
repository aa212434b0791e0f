// SPDX-License-Identifier: MIT
#pragma once
// TIWAppForm: a web page of one session. Forms are created with no owner; the session being
// served keeps every form created during its requests and frees it when released or when the
// session ends. A form's controls are the components it owns.
#include <string>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/components/Classes.h"
#include "platform/components/ComponentRef.h"
#include "platform/web/Control.h"
#include "platform/web/PageDiff.h"

namespace web {

class TIWApplication;

// A layout manager that a form can be given; the form only keeps the reference.
class TIWContainerLayout : public cmp::TComponent {
  CMP_CLASS(TIWContainerLayout, cmp::TComponent)
 public:
  using TComponent::TComponent;
};

enum TIWConnectionMode { cmAny, cmSecure };

class TIWAppForm : public cmp::TComponent {
  CMP_CLASS(TIWAppForm, cmp::TComponent)
 public:
  explicit TIWAppForm(cmp::TComponent* AOwner);
  ~TIWAppForm() override;

  std::string GetTitle() const { return FTitle; }
  void SetTitle(const std::string& v) { FTitle = v; }
  int64_t GetWidth() const { return FWidth; }
  void SetWidth(int64_t v) { SetPage(FWidth, v); }
  int64_t GetHeight() const { return FHeight; }
  void SetHeight(int64_t v) { SetPage(FHeight, v); }
  TColor GetColor() const { return FColor; }
  void SetColor(TColor v) { SetPage(FColor, v); }
  bool GetLockUntilLoaded() const { return FLockUntilLoaded; }
  void SetLockUntilLoaded(bool v) { FLockUntilLoaded = v; }
  bool GetLockOnSubmit() const { return FLockOnSubmit; }
  void SetLockOnSubmit(bool v) { FLockOnSubmit = v; }
  bool GetShowHint() const { return FShowHint; }
  void SetShowHint(bool v) { SetAll(FShowHint, v); }
  bool GetXPTheme() const { return FXPTheme; }
  void SetXPTheme(bool v) { FXPTheme = v; }
  TIWConnectionMode GetConnectionMode() const { return FConnectionMode; }
  void SetConnectionMode(TIWConnectionMode v) { FConnectionMode = v; }
  bool GetAllowPageAccess() const { return FAllowPageAccess; }
  void SetAllowPageAccess(bool v) { FAllowPageAccess = v; }
  // Off: a hidden control is sent as an empty placeholder, so nothing of it reaches the page.
  bool GetRenderInvisibleControls() const { return FRenderInvisibleControls; }
  void SetRenderInvisibleControls(bool v) { SetAll(FRenderInvisibleControls, v); }
  TIWContainerLayout* GetLayoutMgr() const { return FLayoutMgr; }
  void SetLayoutMgr(TIWContainerLayout* v);
  // The control that has the focus when the form opens; null: its first field.
  TIWControl* GetActiveControl() const { return FActiveControl; }
  void SetActiveControl(TIWControl* v) { FActiveControl = v; }
  // The control the next page puts the focus on, whatever the keyboard was on (a field in
  // error); once.
  void FocusNext(TIWControl* c) { FFocusNext = c; }
  cmp::TNotifyEvent GetOnCreate() const { return FOnCreate; }
  void SetOnCreate(cmp::TNotifyEvent v) { FOnCreate = std::move(v); }
  cmp::TNotifyEvent GetOnRender() const { return FOnRender; }
  void SetOnRender(cmp::TNotifyEvent v) { FOnRender = std::move(v); }
  cmp::TNotifyEvent GetOnDestroy() const { return FOnDestroy; }
  void SetOnDestroy(cmp::TNotifyEvent v) { FOnDestroy = std::move(v); }
  // Runs before each request of the session is handled, whichever form is active; for
  // state kept outside the session (permissions) that must be current when it is.
  cmp::TNotifyEvent GetOnBeforeRequest() const { return FOnBeforeRequest; }
  void SetOnBeforeRequest(cmp::TNotifyEvent v) { FOnBeforeRequest = std::move(v); }

  // Reads the form's layout from an embedded form file, then runs OnCreate. A form class calls
  // it from its constructor.
  void LoadFromResource(std::string_view resourceName);
  // Runs OnCreate; for forms built in code.
  void DoCreate();
  // Runs OnRender; the session calls it before every rendering.
  void DoRender();

  // Makes this the session's active form.
  void Show();
  // Frees the form after the current request; the form shown before it becomes active again.
  void Release();
  bool IsReleased() const { return FReleased; }

  // The session that keeps this form; null for a form made outside any session.
  TIWApplication* Application() const { return FApplication; }
  // Sent with every post; a post carrying another token never runs a handler of this form.
  const std::string& Token() const { return FToken; }
  // A fresh token; pages rendered before no longer post to this form.
  void RenewToken();
  // A form made again for a page rendered before takes that page's token.
  void AdoptToken(std::string token) { FToken = std::move(token); }

  // The form holds work the person has not saved yet (a designer before its OK); a post from
  // a page of it that the session has moved past says that work was not saved.
  bool Modified() const { return FModified; }
  void SetModified(bool v) { FModified = v; }
  // True when everything the form holds beyond a freshly built one is in its published
  // properties and its data sets' places, so an idle session may free it and build it again
  // (see SessionFold.h). A form with state of its own (a login, a half-done task) says no.
  virtual bool CanFold() const { return false; }
  // What a form that can fold keeps beyond its published properties (a login), as text; empty
  // when nothing. A form built again gets it back through UnfoldState, after its properties.
  virtual std::string FoldState() const { return {}; }
  virtual void UnfoldState(const std::string& State) { (void)State; }
  // The part of FoldState that decides the published properties a fresh form shows once
  // given that state (a login's user and groups, not the browser's own device cookie or try
  // counts): idle sessions with one key are compared with one fresh form. Two states with one
  // key must leave a fresh form's published properties the same.
  virtual std::string FoldKey() const { return FoldState(); }

  // The controls placed on the form itself, in creation order; and every control it owns.
  std::vector<TIWControl*> TopControls() const;
  std::vector<TIWControl*> AllControls() const;
  // The owned control of that name (ignoring case), or null.
  TIWControl* FindControl(std::string_view name) const;
  // The inputs that take a post, in creation order: those the post holds a value for and
  // those that read a missing one, when showing, enabled and editable. Costs what the post
  // holds, not the size of the form.
  std::vector<TIWControl*> PostedInputs(const TPostedValues& values) const;
  // The control's place among AllControls().
  size_t CreationIndex(const TIWControl* c) const { return Index().Position.at(c); }
  // Bytes of posted text the form's controls keep together (TIWControl::KeptPostedBytes).
  int64_t KeptPostedBytes() const { return FKeptBytes; }
  void Notification(cmp::TComponent* AComponent, cmp::TOperation Operation) override;

  // The page body (the form's controls); the whole page with the runtime and the event form.
  THtmlNode RenderBody() const;
  // The body's own element, without the controls.
  THtmlNode RenderBodyShell() const;
  // Numbers the tab sequence first when it changed; the numbering is kept until it changes.
  // The page carries its session's page version; notice: a line shown above the form.
  std::string RenderPage(std::string_view pendingAlert = {}, std::string_view notice = {});
  TRenderContext RenderContext() const;
  // What the browser shows of this form; the session's event dispatch keeps it.
  TPageDiff& PageDiff() { return FPageDiff; }

  // Frees what the form keeps only to render faster (the last page's HTML, each control's, the
  // index of its controls, the tab numbering), for a session gone idle. The next page or
  // answer rebuilds it at the cost of one page rendering and stays exact: what the browser
  // shows is kept as hashes inside the controls, which stay.
  void DropRenderings();
  // Bytes the form holds now for rendering faster (what DropRenderings frees), roughly.
  size_t KeptRenderingBytes() const;

 private:
  std::string FTitle;
  int64_t FWidth = 0;
  int64_t FHeight = 0;
  TColor FColor = clNone;
  bool FLockUntilLoaded = true;
  bool FLockOnSubmit = true;
  bool FShowHint = true;
  bool FXPTheme = true;
  TIWConnectionMode FConnectionMode = cmAny;
  bool FAllowPageAccess = true;
  bool FRenderInvisibleControls = false;
  cmp::TComponentRef<TIWContainerLayout> FLayoutMgr{this};  // not owned
  cmp::TComponentRef<TIWControl> FActiveControl{this};
  cmp::TComponentRef<TIWControl> FFocusNext{this};
  cmp::TNotifyEvent FOnCreate;
  cmp::TNotifyEvent FOnRender;
  cmp::TNotifyEvent FOnDestroy;
  cmp::TNotifyEvent FOnBeforeRequest;
  TIWApplication* FApplication = nullptr;  // the session keeping the form

  // The owned controls, kept between changes of the component list or of a name.
  struct TIndex {
    std::vector<TIWControl*> All;                            // creation order
    std::unordered_map<std::string, TIWControl*> ByName;    // lower-case name
    std::unordered_map<const TIWControl*, size_t> Position;  // in All
    std::vector<TIWControl*> Volatile;
    std::vector<TIWControl*> ReadMissing;
  };
  const TIndex& Index() const;
  // What the controls tell the form (TIWControl::Changed and friends).
  friend class TIWControl;
  friend class TIWEdit;
  friend class TPageDiff;
  void ControlChanged(TIWControl* c);
  // A control changed, or something else the page body shows.
  void BodyChanged() { FKeptBodyValid = false; }
  void ControlGone(TIWControl* c);
  // The list of controls or a name changed; topLevel: the page's own list too.
  void IndexChanged(bool topLevel) {
    FIndexValid = false;
    FTabsValid = false;
    FKeptBodyValid = false;
    if (topLevel) FPageChanged = true;
  }
  // The tab sequence (parents, their order, TabOrder) changed.
  void TabsChanged() { FTabsValid = false; }
  // Numbers the tab sequence again when it changed, marking the controls whose number moved;
  // the page and the asynchronous answer call it before they render.
  void RefreshTabs();
  template <class T>
  void SetPage(T& field, T v) {
    if (field != v) {
      FPageChanged = true;
      FKeptBodyValid = false;
    }
    field = v;
  }
  template <class T>
  void SetAll(T& field, T v) {
    if (field != v) {
      FAllChanged = true;
      FKeptBodyValid = false;
    }
    field = v;
  }

  static constexpr size_t kMaxKeptBody = 64 * 1024;
  std::string FKeptBody;  // the body of the last page; current while FKeptBodyValid
  bool FKeptBodyValid = false;
  // The last numbering; current while FTabsValid. Null and valid: dropped while current, so a
  // new numbering is the same. Null, not valid and FTabsDropped: dropped, then the sequence
  // changed, so which numbers moved is unknown.
  std::shared_ptr<const TTabIndexes> FTabs;
  bool FTabsValid = false;
  bool FTabsDropped = false;
  mutable TIndex FIndex;
  mutable bool FIndexValid = false;
  std::vector<TIWControl*> FChanged;  // marked since the last answer; not owned
  bool FPageChanged = false;          // the page's own element or its list of controls
  bool FAllChanged = false;           // something every control's rendering reads
  bool FTearingDown = false;
  int64_t FKeptBytes = 0;
  TPageDiff FPageDiff;
  std::string FToken;
  bool FCreated = false;
  bool FReleased = false;
  bool FModified = false;
};

}  // namespace web
