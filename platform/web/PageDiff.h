#pragma once
// TPageDiff: what the browser shows of one form, kept between asynchronous answers so that an
// answer carries only the controls whose HTML changed. Controls mark themselves when they
// change (TIWControl::Changed); an answer renders the marked ones only and compares each with
// the hash of what the browser shows, which the control keeps. The form owns it; the session's
// event dispatch is its only user.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace web {

class TIWAppForm;
class TIWControl;
class THtmlNode;

class TPageDiff {
 public:
  using TUpdates = std::vector<std::pair<std::string, std::string>>;  // id, HTML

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
  // keeps the new state. False when the page must be sent whole (controls were added or removed
  // at the top level, or the page's own element changed); the state stays forgotten then.
  bool Finish(TIWAppForm& form, TUpdates& updates);

  // On (KS_CHECK_PAGE_DIFF=1, as the tests run): every answer is also found by comparing the
  // whole page, and an answer that differs from the marked one stops the program, naming the
  // controls, so a change that marks nothing cannot go unseen.
  static bool Checking();
  // Turns the check on or off for the process (a test that counts renderings turns it off).
  static void SetChecking(bool on);

 private:
  void Note(const THtmlNode& n);
  void NoteTree(const THtmlNode& n);
  void NotePosted(const THtmlNode& n, bool top);
  void Baseline(TIWAppForm& form);
  static void ClearChanged(TIWAppForm& form);
  void WalkWhole(const THtmlNode& n, bool sent, std::vector<const THtmlNode*>& out) const;

  bool FKnown = false;
  uint64_t FEpoch = 0;  // the controls' hashes are valid while they carry it
  size_t FPageHash = 0;
};

}  // namespace web
