// SPDX-License-Identifier: MIT
#pragma once
// TIWControl: the base of every visual control. A control is owned by its form (the component
// owner) and placed in a parent container, or directly on the form when it has none. It renders
// itself into an element tree, takes the value the browser posted for it, and runs its events.
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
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

class TIWControl;

// One event a control can run, as data: its kind, whether it is the asynchronous one, whether
// a handler is assigned, and how to run it. A control lists its events once (Events()); the
// server asks that list which posts to take, and the rendering which mode to mark.
struct TIWEventSlot {
  std::string_view Kind;
  bool Async = false;
  bool (*Assigned)(const TIWControl& c) = nullptr;
  void (*Run)(TIWControl& c, cmp::TStringList& params) = nullptr;
};

// The slot of an event field: a cmp::TNotifyEvent runs with a full submit, a TIWAsyncEvent
// asynchronously with the event's parameters. Named inside the class, so private fields do:
//   EventSlot<&TIWButton::FOnClick>(wire::kKindClick)
template <auto Field>
constexpr TIWEventSlot EventSlot(std::string_view kind);

// Every control's place in the form's tab sequence, counted from 1.
using TTabIndexes = std::unordered_map<const TIWControl*, int>;

// What a control needs to know while it renders: its form and the page's settings.
struct TRenderContext {
  const TIWAppForm* Form = nullptr;
  bool ShowHint = true;
  bool RenderInvisible = false;
  std::shared_ptr<const TTabIndexes> TabIndexes;  // null: each control's own TabOrder
  // Children that render alone become holes (THtmlNode::Hole), for the page writer to fill
  // from what it kept of them.
  bool Holes = false;
  // A control of many items (a tree) renders its own element without them: what the page
  // diff compares, while the items are diffed one by one.
  bool WithoutItems = false;
  // Its items as elements rather than written straight as HTML: for the page diff's check,
  // which edits them.
  bool ItemsAsNodes = false;
};

class TIWControl : public cmp::TComponent {
  CMP_CLASS(TIWControl, cmp::TComponent)
 public:
  explicit TIWControl(cmp::TComponent* AOwner);
  ~TIWControl() override;

  int64_t GetLeft() const { return FLeft; }
  void SetLeft(int64_t v) { Set(FLeft, v); }
  int64_t GetTop() const { return FTop; }
  void SetTop(int64_t v) { Set(FTop, v); }
  int64_t GetWidth() const { return FWidth; }
  void SetWidth(int64_t v) { Set(FWidth, v); }
  int64_t GetHeight() const { return FHeight; }
  void SetHeight(int64_t v) { Set(FHeight, v); }
  void SetBounds(int64_t l, int64_t t, int64_t w, int64_t h);
  bool GetVisible() const { return FVisible; }
  virtual void SetVisible(bool v) { Set(FVisible, v); }
  bool GetEnabled() const { return FEnabled; }
  // Children show their parent's state, so they are marked with it.
  virtual void SetEnabled(bool v);
  std::string GetHint() const { return FHint; }
  void SetHint(const std::string& v) { Set(FHint, v); }
  bool GetShowHint() const { return FShowHint; }
  void SetShowHint(bool v) { Set(FShowHint, v); }
  int64_t GetTabOrder() const { return FTabOrder; }  // -1: the page's natural order
  void SetTabOrder(int64_t v);
  TColor GetColor() const { return FColor; }
  void SetColor(TColor v) { Set(FColor, v); }
  // The writable font: whoever asks for it may change it, so the control counts as changed.
  // Made at the first ask: most controls keep the page's font.
  TIWFont* GetFont();
  const TIWFont* GetFont() const;
  // Extra CSS class names for the control's element.
  std::string GetCss() const { return FCss; }
  void SetCss(const std::string& v);

  // The container the control is placed in; null on the form itself.
  TIWControl* GetParent() const { return FParent; }
  void SetParent(TIWControl* p);
  cmp::TComponent* GetParentComponent() const override;
  void SetParentComponent(cmp::TComponent* p) override;
  void SetName(const std::string& NewName) override;
  const std::vector<TIWControl*>& Controls() const { return FControls; }
  virtual bool IsContainer() const { return false; }

  // The form that owns the control, or null.
  TIWAppForm* ParentForm() const;
  const std::string& HTMLName() const { return GetName(); }
  // The id of the element a caption label names; empty: none that a label can name.
  virtual std::string InputId() const { return {}; }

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
  // The longest value, in characters, the control takes from a post; a longer one refuses the
  // post. A modest default: a control keeps no more than it can use.
  virtual int64_t MaxPostedChars() const { return kDefaultMaxPostedChars; }
  // Bytes of posted text the control keeps now, for the session's budget.
  virtual size_t KeptPostedBytes() const { return 0; }
  static constexpr int64_t kDefaultMaxPostedChars = 4096;
  // The events the control can run.
  virtual std::span<const TIWEventSlot> Events() const { return {}; }
  // Whether the control runs an event of that kind (wire::kKindClick, ...): it has one and a
  // handler is assigned.
  bool HasEvent(std::string_view kind, bool async) const;
  // Runs it, when HasEvent. Params carries the event's parameters ("item=<name>" for a tree).
  void DoEvent(std::string_view kind, bool async, cmp::TStringList& params);
  // Read-only controls keep the browser from changing them; the server ignores their values.
  // The question the browser asks before the control's event (the person answers yes), as
  // the latest page shows it; empty: none.
  virtual std::string AskedConfirmation() const { return {}; }
  virtual bool IsReadOnly() const { return false; }
  // Whether the user can act on the control in the page; events of others are refused.
  virtual bool IsInteractive() const { return IsShowing() && IsEnabledInPage(); }

  // Notes that the control's element may look different now; the next asynchronous answer
  // renders the controls so marked, and only those. Every setter that changes what a control
  // renders calls it (a value that does not change marks nothing).
  void Changed();
  // The control and every control in it.
  void ChangedWithChildren();
  // Shows state kept outside the control (a data set's row), which can change without the
  // control hearing of it: checked with every asynchronous answer.
  virtual bool Volatile() const { return false; }
  // Reads the post even when it holds no value of the control (a check box left unticked).
  virtual bool ReadsMissingValue() const { return false; }

 protected:
  // Sets a field and marks the control when the value differs.
  template <class T, class V>
  void Set(T& field, V&& value) {
    if (field == value) return;
    field = std::forward<V>(value);
    Changed();
  }
  // False when the parent's rendering adds to the control's element (a tab page's panel): a
  // change then marks the parent.
  virtual bool RendersAlone() const { return true; }
  // The control's element, without id, place or hint; the base adds those.
  virtual THtmlNode RenderElement(const TRenderContext& ctx) const = 0;
  // Whether a child counts as showing while this container is; tab controls override.
  virtual bool IsChildShowing(const TIWControl* /*child*/) const { return true; }
  // Appends the children's elements.
  void RenderChildren(THtmlNode& into, const TRenderContext& ctx) const;
  // Whether the control's element gets absolute placement and size (false for tab pages).
  virtual bool IsPlaced() const { return true; }
  // Marks the element with the mode of the control's event of that kind: asynchronous when that
  // handler is assigned, else a full submit when that one is, else nothing. False: not marked.
  bool MarkEvent(THtmlNode& n, std::string_view attr, std::string_view kind) const;
  // A part of the control (a tree item, a navigator button) that posts the control's event of
  // that kind with one parameter. False: no handler, nothing marked.
  bool MarkPart(THtmlNode& n, std::string_view kind, const std::string& param) const;

 private:
  int64_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FVisible = true;
  bool FEnabled = true;
  std::string FHint;
  bool FShowHint = true;
  int64_t FTabOrder = -1;
  TColor FColor = clNone;
  std::unique_ptr<TIWFont> FFont;  // null: all parts unset
  std::string FCss;
  TIWControl* FParent = nullptr;     // not owned; cleared when the parent goes
  std::vector<TIWControl*> FControls;  // not owned (the form owns them)

  // What the browser shows of the control, kept by TPageDiff: the hash of its shallow HTML,
  // valid while Epoch is the form's; and whether it is on its form's list of changed controls.
  friend class TPageDiff;
  friend class TIWAppForm;
  size_t FShownHash = 0;
  uint64_t FShownEpoch = 0;
  TIWAppForm* FChangedIn = nullptr;

  // The control's HTML as the last page had it, kept by the page writer until the control
  // changes: its own text with the places where its children's elements go (offsets in Html).
  friend class TPageWriter;
  struct TKeptHtml {
    std::string Html;
    std::vector<std::pair<size_t, const TIWControl*>> Holes;
    bool ShowHint = false;
    bool RenderInvisible = false;
    bool Valid = false;
  };
  mutable std::unique_ptr<TKeptHtml> FKeptHtml;  // null: nothing kept (most controls of idle sessions)
};

namespace detail {
template <class T>
struct TEventField;
template <class C, class E>
struct TEventField<E C::*> {
  using Control = C;
  using Event = E;
};
}  // namespace detail

template <auto Field>
constexpr TIWEventSlot EventSlot(std::string_view kind) {
  using C = typename detail::TEventField<decltype(Field)>::Control;
  using E = typename detail::TEventField<decltype(Field)>::Event;
  static_assert(std::is_base_of_v<TIWControl, C>, "an event field of a control");
  static_assert(std::is_same_v<E, cmp::TNotifyEvent> || std::is_same_v<E, TIWAsyncEvent>,
                "an event field is a cmp::TNotifyEvent or a TIWAsyncEvent");
  constexpr bool async = std::is_same_v<E, TIWAsyncEvent>;
  return TIWEventSlot{
      kind, async,
      [](const TIWControl& c) { return static_cast<bool>(static_cast<const C&>(c).*Field); },
      [](TIWControl& c, cmp::TStringList& params) {
        const E& e = static_cast<C&>(c).*Field;
        if constexpr (async)
          e(&c, &params);
        else
          e(&c);
      }};
}

// The tab sequence of controls: container by container, each container's children by TabOrder
// (those without one after, as placed), a container before what it holds. The numbers do not
// depend on what is shown, so one control's change leaves the others' numbers alone.
TTabIndexes TabSequence(const std::vector<TIWControl*>& topControls);
// Puts a container's children in their tab sequence (by TabOrder, those without one after, as
// placed). The page holds every container's controls in that order, so the tab key follows it
// without a positive tabindex, which would take the controls out of the reading order.
void SortByTabOrder(std::vector<TIWControl*>& level);
// The tabindex of an element on which the tab key stops but the browser would not (a tree's
// item, a tab): 0, the page's own order.
int TabIndexOf(const TRenderContext& ctx, const TIWControl& c);

}  // namespace web
