// SPDX-License-Identifier: MIT
#pragma once
// TPageDiff: what the browser shows of one form, kept between asynchronous answers so that an
// answer carries only the controls whose HTML changed. Controls mark themselves when they
// change (TIWControl::Changed); an answer renders the marked ones only and compares each with
// the hash of what the browser shows, which the control keeps. The form owns it; the session's
// event dispatch is its only user.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/web/Html.h"

namespace web {

class TIWAppForm;
class TIWControl;
struct TRenderContext;

// One change of an item in the browser: its own element replaced (its children stay), a new
// item appended under its parent (none: at the top), or an item removed with its children.
struct TItemOp {
  enum TKind { Set, Add, Del };
  TKind Kind = Set;
  std::string Item;                   // Set, Del: the item's name
  std::optional<std::string> Parent;  // Add: the parent's name
  THtmlNode Node;                     // Set, Add: the item's element without its children
  std::string Html;                   // Node as written, for the answer
};

// The item changes of one control, in the order the browser applies them.
struct TItemUpdate {
  std::string Id;
  std::vector<TItemOp> Ops;
  std::optional<std::string> Scroll;  // the item to scroll into view, when it changed
  bool Empty() const { return Ops.empty() && !Scroll; }
};

// A control of many items (a tree) whose answer can carry the items that changed instead of
// the whole control. Rendered with TRenderContext::WithoutItems it gives its own element only,
// which the page diff compares as it does any control's; it keeps what changed in its items
// since the diff last told it the browser shows them.
class TIWItemizedControl {
 public:
  virtual ~TIWItemizedControl() = default;
  // The browser now shows every item as it stands.
  virtual void ItemsShown(const TRenderContext& ctx) = 0;
  // The changes since; false when the control must be sent whole.
  virtual bool ItemUpdates(const TRenderContext& ctx, TItemUpdate& out) = 0;
  // Checking only: brings a whole rendering of what the browser showed up to what the browser
  // changed by itself before it posted (folders opened and closed).
  virtual void ShowPosted(THtmlNode& /*shown*/) const {}
};

// Applies item changes to a whole rendering of the control, as the browser runtime does:
// the reference the check compares against.
void ApplyItemUpdate(THtmlNode& control, const TItemUpdate& update);

class TPageDiff {
 public:
  using TUpdates = std::vector<std::pair<std::string, std::string>>;  // id, HTML
  using TItemUpdates = std::vector<TItemUpdate>;

  // The browser got the whole page; the next asynchronous event notes it again.
  void Forget() { FKnown = false; }
  // Before the session's hooks run ahead of an asynchronous event: when the browser got the
  // whole page, notes that page as it still stands, so what the hooks change (a permission set
  // refreshed) reaches the browser with the event's answer.
  void NoteShownPage(TIWAppForm& form);
  // Before an asynchronous event runs, after the post was read: the controls that took a
  // posted value now look as the browser shows them. Without a known last answer, notes the
  // whole page as shown. Forgets the last answer, so an event that fails to finish leaves
  // nothing stale behind.
  void Begin(TIWAppForm& form, const std::vector<TIWControl*>& posted);
  // After the event: appends the controls whose HTML changed since Begin, in page order, and
  // keeps the new state; a control of many items whose own element is unchanged gives its item
  // changes instead. False when the page must be sent whole (controls were added or removed at
  // the top level, or the page's own element changed); the state stays forgotten then.
  bool Finish(TIWAppForm& form, TUpdates& updates, TItemUpdates& items);

  // On (KS_CHECK_PAGE_DIFF=1, as the tests run): every answer is also found by comparing the
  // whole page, and an answer that differs from the marked one stops the program, naming the
  // controls, so a change that marks nothing cannot go unseen.
  static bool Checking();
  // Turns the check on or off for the process (a test that counts renderings turns it off).
  static void SetChecking(bool on);

 private:
  // Notes the control of n as the browser shows it; Items: its items too.
  void Note(const THtmlNode& n, const TRenderContext& ctx, bool items = true);
  void NoteTree(const THtmlNode& n, const TRenderContext& ctx);
  void NotePosted(const THtmlNode& n, const TRenderContext& ctx, bool top);
  void Baseline(TIWAppForm& form);
  static void ClearChanged(TIWAppForm& form);
  void WalkWhole(const THtmlNode& n, bool sent, bool reference, std::vector<const THtmlNode*>& out) const;
  // Checking: stops the program when the marked answer differs from the reference.
  void CheckAnswer(const std::vector<const THtmlNode*>& changed, const std::vector<THtmlNode>& sentNodes,
                   const std::vector<std::pair<TIWControl*, TItemUpdate>>& itemized,
                   const TRenderContext& ctx, const TIWAppForm& form) const;

  bool FKnown = false;
  uint64_t FEpoch = 0;  // the controls' hashes are valid while they carry it
  size_t FPageHash = 0;
  // Checking only: what the browser shows of each control of many items, in whole, to check
  // that applying an answer's item changes gives what a fresh rendering gives.
  std::unordered_map<const TIWControl*, std::pair<uint64_t, THtmlNode>> FShownItems;
};

}  // namespace web
