#pragma once
// TIWControl: the base of every visual control. A control is owned by its form (the component
// owner) and placed in a parent container, or directly on the form when it has none. It renders
// itself into an element tree, takes the value the browser posted for it, and runs its events.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/components/Classes.h"
#include "platform/components/StringList.h"
#include "platform/web/EventProtocol.h"
#include "platform/web/Graphics.h"
#include "platform/web/Html.h"

namespace web {

class TIWAppForm;

// Handler of an asynchronous event: the sender and the event's parameters (name=value lines).
using TIWAsyncEvent = std::function<void(cmp::TObject* Sender, cmp::TStringList* EventParams)>;

// Values posted with an event, by the control's HTML name.
using TPostedValues = std::map<std::string, std::string, std::less<>>;

struct TRenderContext {
  const TIWAppForm* Form = nullptr;
  bool ShowHint = true;
  bool RenderInvisible = false;
};

class TIWControl : public cmp::TComponent {
  CMP_CLASS(TIWControl, cmp::TComponent)
 public:
  explicit TIWControl(cmp::TComponent* AOwner);
  ~TIWControl() override;

  int64_t GetLeft() const { return FLeft; }
  void SetLeft(int64_t v) { FLeft = v; }
  int64_t GetTop() const { return FTop; }
  void SetTop(int64_t v) { FTop = v; }
  int64_t GetWidth() const { return FWidth; }
  void SetWidth(int64_t v) { FWidth = v; }
  int64_t GetHeight() const { return FHeight; }
  void SetHeight(int64_t v) { FHeight = v; }
  void SetBounds(int64_t l, int64_t t, int64_t w, int64_t h);
  bool GetVisible() const { return FVisible; }
  virtual void SetVisible(bool v) { FVisible = v; }
  bool GetEnabled() const { return FEnabled; }
  virtual void SetEnabled(bool v) { FEnabled = v; }
  std::string GetHint() const { return FHint; }
  void SetHint(const std::string& v) { FHint = v; }
  bool GetShowHint() const { return FShowHint; }
  void SetShowHint(bool v) { FShowHint = v; }
  int64_t GetTabOrder() const { return FTabOrder; }  // -1: the page's natural order
  void SetTabOrder(int64_t v) { FTabOrder = v; }
  TColor GetColor() const { return FColor; }
  void SetColor(TColor v) { FColor = v; }
  TIWFont* GetFont() { return &FFont; }
  const TIWFont* GetFont() const { return &FFont; }
  // Extra CSS class names for the control's element.
  std::string GetCss() const { return FCss; }
  void SetCss(const std::string& v);

  // The container the control is placed in; null on the form itself.
  TIWControl* GetParent() const { return FParent; }
  void SetParent(TIWControl* p);
  cmp::TComponent* GetParentComponent() const override;
  void SetParentComponent(cmp::TComponent* p) override;
  const std::vector<TIWControl*>& Controls() const { return FControls; }
  virtual bool IsContainer() const { return false; }

  // The form that owns the control, or null.
  TIWAppForm* ParentForm() const;
  const std::string& HTMLName() const { return GetName(); }

  // Visible, and so is every parent. Parents may override through IsChildShowing (a tab page
  // that is not the active one still counts as showing: its controls stay in the page).
  bool IsShowing() const;
  bool IsEnabledInPage() const;
  // Whether a value posted for the control is taken (it is showing, enabled and editable).
  bool TakesPostedValue() const;

  // The element of the control: a placeholder when hidden and invisible controls are not
  // rendered; otherwise the control's own element with id, place, size, font and hint.
  THtmlNode Render(const TRenderContext& ctx) const;

  // Posted value: called before the event's handler, only when TakesPostedValue().
  virtual bool HasInput() const { return false; }
  virtual void ReadPostedValue(const TPostedValues& /*values*/) {}
  // Whether the control runs an event of that kind (wire::kKindClick, ...).
  virtual bool HasEvent(std::string_view /*kind*/, bool /*async*/) const { return false; }
  // Runs it. Params carries the event's parameters ("item=<name>" for a tree click).
  virtual void DoEvent(std::string_view /*kind*/, bool /*async*/, cmp::TStringList& /*params*/) {}
  // Read-only controls keep the browser from changing them; the server ignores their values.
  virtual bool IsReadOnly() const { return false; }
  // Whether the user can act on the control in the page; events of others are refused.
  virtual bool IsInteractive() const { return IsShowing() && IsEnabledInPage(); }

 protected:
  // The control's element, without id, place or hint; the base adds those.
  virtual THtmlNode RenderElement(const TRenderContext& ctx) const = 0;
  // Whether a child counts as showing while this container is; tab controls override.
  virtual bool IsChildShowing(const TIWControl* /*child*/) const { return true; }
  // Appends the children's elements.
  void RenderChildren(THtmlNode& into, const TRenderContext& ctx) const;
  // Whether the control's element gets absolute placement and size (false for tab pages).
  virtual bool IsPlaced() const { return true; }
  // Runs an event when assigned; the helpers of the controls' DoEvent.
  void Fire(const cmp::TNotifyEvent& e) { if (e) e(this); }
  void Fire(const TIWAsyncEvent& e, cmp::TStringList& params) { if (e) e(this, &params); }

 private:
  int64_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FVisible = true;
  bool FEnabled = true;
  std::string FHint;
  bool FShowHint = true;
  int64_t FTabOrder = -1;
  TColor FColor = clNone;
  TIWFont FFont;
  std::string FCss;
  TIWControl* FParent = nullptr;     // not owned; cleared when the parent goes
  std::vector<TIWControl*> FControls;  // not owned (the form owns them)
};

// A control on which the tab key stops, rendered with tabindex when it has a tab order.
void ApplyTabOrder(const TIWControl& c, THtmlNode& n);

}  // namespace web
