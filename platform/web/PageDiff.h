#pragma once
// TPageDiff: what the browser shows of one form, kept between asynchronous answers so that an
// answer carries only the controls whose HTML changed. The form owns it; the session's event
// dispatch is its only user.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace web {

class TIWAppForm;
class TIWControl;

class TPageDiff {
 public:
  using TUpdates = std::vector<std::pair<std::string, std::string>>;  // id, HTML

  // The browser got the whole page; the next asynchronous event compares against a render.
  void Forget() { FKnown = false; }
  // Before the session's hooks run ahead of an asynchronous event: when the browser got the
  // whole page, notes that page as it still stands, so what the hooks change (a permission set
  // refreshed) reaches the browser with the event's answer.
  void NoteShownPage(const TIWAppForm& form);
  // Before an asynchronous event runs: notes what the browser shows now (the last answer, with
  // the values it just posted to the inputs). Forgets the last answer, so an event that fails
  // to finish leaves nothing stale behind.
  void Begin(const TIWAppForm& form, const std::vector<TIWControl*>& inputs);
  // After the event: appends the controls whose HTML changed since Begin, in page order, and
  // keeps the new state. False when the page must be sent whole (controls were added or removed
  // at the top level); the state stays forgotten then.
  bool Finish(const TIWAppForm& form, TUpdates& updates);

 private:
  using THashes = std::unordered_map<const void*, size_t>;  // control (null: the page) -> hash
  THashes FShown;   // valid while FKnown
  THashes FBefore;  // between Begin and Finish
  bool FKnown = false;
};

}  // namespace web
