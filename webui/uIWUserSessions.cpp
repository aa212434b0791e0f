// SPDX-License-Identifier: MIT
#include "webui/uIWUserSessions.h"

#include <time.h>

#include <algorithm>
#include <chrono>

#include "core/uLoginThrottle.h"
#include "platform/data/Errors.h"
#include "platform/web/RadioGroup.h"
#include "platform/web/Region.h"
#include "platform/web/StdCtrls.h"
#include "webui/uIWSecDlgForm.h"

namespace secweb {

namespace {

// Wall-clock milliseconds since the epoch, the scale on which Show compares WaitUntilMs to get the
// remaining wait.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// In UTC: servers in several zones show one time.
std::string TimeText(int64_t ms, const char* format) {
  // Whole seconds only: the division drops the milliseconds, so 1999 becomes 1.
  const time_t t = static_cast<time_t>(ms / 1000);
  struct tm tm {};
  gmtime_r(&t, &tm);
  // The longest text asked for here, "2026-12-31 11:05:09 UTC", takes 23 characters and the
  // terminating null; a longer format needs a new look at this size.
  char buf[32];
  strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// Rounds up, so a wait that is still running never reads as zero: 1 ms gives "1 second", 1001 ms
// gives "2 seconds". Show passes positive differences only.
std::string SecondsText(int64_t ms) {
  const int64_t s = (ms + 999) / 1000;
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

// "web1:8888 from 10.0.0.7, since 2026-12-31 10:42, last request 11:05:09 UTC"; the last
// request's day only when it is not the login's.
std::string SessionText(const web::TLiveSession& s) {
  // Compares the UTC days, not the elapsed time: a login at 23:59 with a request at 00:01 already
  // shows the second date.
  const bool sameDay = TimeText(s.SinceMs, "%F") == TimeText(s.LastMs, "%F");
  return s.Server + " from " + s.Address + ", since " + TimeText(s.SinceMs, "%F %H:%M") +
         ", last request " + TimeText(s.LastMs, sameDay ? "%T UTC" : "%F %T UTC");
}

// Null means that nothing is throttled, either for want of a security manager or because the
// setting is off; callers must test for it. A throttle set in the manager's settings goes before
// the shared one. The pointer is borrowed, not to be deleted.
sec::TvixLoginThrottleBase* ThrottleOf(const sec::TvixSecurityManager* m) {
  if (!m || !m->GetLoginThrottle().Enabled) return nullptr;
  const auto& s = m->GetLoginThrottle();
  return s.Throttle ? s.Throttle.get() : &sec::TvixLoginThrottle::Shared();
}

// Creates a control with the form as its owner, which is why the panel keeps plain pointers and
// has no destructor to delete them.
template <class C>
C* Make(TIWSecDlgForm& form, web::TIWControl* parent, const char* name, int64_t l, int64_t t,
        int64_t w, int64_t h) {
  auto* c = new C(&form);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(l, t, w, h);
  return c;
}

}  // namespace

// Builds the controls once and leaves them without data; Show fills them. IWRegion1 must already
// exist with its final place and size, as they are read only here.
TUserSessionsPanel::TUserSessionsPanel(TIWSecDlgForm& Form) : FForm(Form) {
  // Below the tab control, as wide as it.
  web::TIWControl* above = Form.IWRegion1;
  // With a region at top 40 and 300 high, the panel starts at 348. The fixed numbers serve a form
  // without that region.
  const int64_t top = above ? above->GetTop() + above->GetHeight() + 8 : 336;
  const int64_t left = above ? above->GetLeft() : 24;
  FRegion = Make<web::TIWRegion>(Form, nullptr, "rgUserSessions", left, top, 681, 212);
  // Framed as the tab control's region above it.
  if (auto* frame = dynamic_cast<web::TIWRegion*>(above)) {
    // The values are copied once, so a later change to the upper frame does not reach this one.
    web::TIWBorderOptions* from = frame->GetBorderOptions();
    web::TIWBorderOptions* to = FRegion->GetBorderOptions();
    to->SetWidth(from->GetWidth());
    to->SetStyle(from->GetStyle());
    to->SetColor(from->GetColor());
  }
  FTitle = Make<web::TIWLabel>(Form, FRegion, "lbUserSessions", 8, 6, 0, 0);
  FList = Make<web::TIWRadioGroup>(Form, FRegion, "rgSessionList", 8, 28, 560, 84);
  FEnd = Make<web::TIWButton>(Form, FRegion, "btEndSession", 576, 28, 97, 25);
  FEnd->SetCaption("End Session");
  FEndAll = Make<web::TIWButton>(Form, FRegion, "btEndAllSessions", 576, 59, 97, 25);
  FEndAll->SetCaption("End All");
  FAccount = Make<web::TIWLabel>(Form, FRegion, "lbAccountThrottle", 8, 122, 0, 0);
  FReleaseAccount = Make<web::TIWButton>(Form, FRegion, "btReleaseAccount", 576, 118, 97, 25);
  FReleaseAccount->SetCaption("Release");
  FAddressTitle = Make<web::TIWLabel>(Form, FRegion, "lbAddressThrottle", 8, 146, 0, 0);
  FAddresses = Make<web::TIWRadioGroup>(Form, FRegion, "rgThrottledAddresses", 8, 166, 560, 40);
  FAddresses->SetLayout(web::glHorizontal);
  FReleaseAddress = Make<web::TIWButton>(Form, FRegion, "btReleaseAddress", 576, 166, 97, 25);
  FReleaseAddress->SetCaption("Release");
  // A choice comes back at once, so the buttons and their confirmations name it.
  FList->SetOnClick([](cmp::TObject*) {});
  FAddresses->SetOnClick([](cmp::TObject*) {});
  // The handlers capture this, so the panel has to live as long as its buttons can be clicked.
  FEnd->SetOnClick([this](cmp::TObject*) { EndClick(false); });
  FEndAll->SetOnClick([this](cmp::TObject*) { EndClick(true); });
  FReleaseAccount->SetOnClick([this](cmp::TObject*) { ReleaseAccountClick(); });
  FReleaseAddress->SetOnClick([this](cmp::TObject*) { ReleaseAddressClick(); });
  // The page grows by the panel.
  if (Form.GetHeight() < top + 212 + 8) Form.SetHeight(top + 212 + 8);
}

// Rebuilds the whole panel from fresh reads: sessions first, then the throttle, and the rights
// last. The click handlers later work on the FUser, FShown and FShownAddresses stored here.
void TUserSessionsPanel::Show(const std::string& User, bool Visible) {
  FRegion->SetVisible(Visible);
  // A hidden panel costs no reads and keeps its last user and lists.
  if (!Visible) return;
  FUser = User;
  // Emptied before the read, so a database error leaves no sessions of the previous user behind,
  // and both End buttons go disabled.
  FShown.clear();
  cmp::TStringList* items = FList->GetItems();
  items->Clear();
  if (User.empty()) {
    FTitle->SetCaption("Sessions: select a user");
  } else {
    try {
      FShown = web::TLiveSessions::Shared().OfUser(User);
      FTitle->SetCaption("Sessions of \"" + User + "\": " + std::to_string(FShown.size()) +
                         " open");
    } catch (const cmp::EDatabaseError& e) {
      FTitle->SetCaption("Sessions of \"" + User + "\": " + db::UserMessage(e));
    }
    // Items are added in the order of FShown, so an item's index is also its index there. The
    // caption's "oldest" relies on OfUser returning the oldest first.
    for (size_t i = 0; i < FShown.size() && i < kShownSessions; ++i) items->Add(SessionText(FShown[i]));
    if (FShown.size() > kShownSessions)
      FTitle->SetCaption(FTitle->GetCaption() + " (the oldest " + std::to_string(kShownSessions) +
                         " shown)");
  }
  // Drops a choice past the end of the list: with two sessions left, index 2 becomes -1. The
  // lookups of FShown[chosen] below depend on this.
  if (FList->GetItemIndex() >= static_cast<int64_t>(std::min(FShown.size(), kShownSessions)))
    FList->SetItemIndex(-1);
  const int64_t chosen = FList->GetItemIndex();
  FEnd->SetEnabled(chosen >= 0);
  FEndAll->SetEnabled(!FShown.empty());
  FEnd->SetConfirmation(chosen >= 0 ? "End the session of \"" + User + "\" on " +
                                          FShown[chosen].Server + " from " +
                                          FShown[chosen].Address + "?"
                                    : std::string());
  // Counts every open session, not just the listed ones: with six open, four are listed and the
  // question says 6.
  FEndAll->SetConfirmation(FShown.empty() ? std::string()
                                          : "End all " + std::to_string(FShown.size()) +
                                                " sessions of \"" + User + "\"?");

  sec::TvixLoginThrottleBase* throttle = ThrottleOf(FForm.GetSecurityManager());
  // Taken once, so all waits on the page are measured from the same moment.
  const int64_t now = NowMs();
  FShownAddresses.clear();
  cmp::TStringList* addresses = FAddresses->GetItems();
  addresses->Clear();
  bool accountHeld = false;
  // An error in either read ends up in the account caption. The address list then stays empty, as
  // it is filled only after its read has succeeded.
  try {
    if (!throttle) {
      FAccount->SetCaption("Failed logins are not throttled");
    } else if (User.empty()) {
      FAccount->SetCaption("Account: select a user");
    } else if (auto st = throttle->AccountState(User)) {
      // Set even when no wait is running: an account with failures counted but "not throttled" can
      // still be released.
      accountHeld = true;
      FAccount->SetCaption("Account: " + std::to_string(st->Failures) + " failed logins" +
                           (st->WaitUntilMs > now
                                ? ", throttled for " + SecondsText(st->WaitUntilMs - now)
                                : ", not throttled"));
    } else {
      FAccount->SetCaption("Account: no failed logins");
    }
    if (throttle)
      for (const auto& a : throttle->AddressStates(now, kShownAddresses)) {
        // Keys carry a two-character prefix, which is cut off here; a shorter key would make
        // substr throw. The bare address is kept beside the caption because ReleaseAddress needs
        // it without the counts.
        FShownAddresses.push_back(a.Key.substr(2));
        addresses->Add(a.Key.substr(2) + " (" + std::to_string(a.Failures) + " failed" +
                       (a.WaitUntilMs > now ? ", waits " + SecondsText(a.WaitUntilMs - now) : "") +
                       ")");
      }
  } catch (const cmp::EDatabaseError& e) {
    FAccount->SetCaption("Failed logins: " + db::UserMessage(e));
  }
  FAddressTitle->SetCaption(FShownAddresses.empty() ? "Addresses: none with failed logins"
                                                    : "Addresses with failed logins:");
  FAddresses->SetVisible(!FShownAddresses.empty());
  FReleaseAddress->SetVisible(!FShownAddresses.empty());
  // Same guard as for the sessions; ReleaseAddress is enabled below only if a choice remains.
  if (FAddresses->GetItemIndex() >= static_cast<int64_t>(FShownAddresses.size()))
    FAddresses->SetItemIndex(-1);
  FReleaseAccount->SetEnabled(accountHeld);
  FReleaseAddress->SetEnabled(FAddresses->GetItemIndex() >= 0);
  // Shown to whoever opens the form, but only his to act on who holds the right.
  const bool allowed = Allowed();
  // Has to follow all the SetEnabled calls above, which look only at the data and would switch the
  // buttons on again.
  if (!allowed)
    for (web::TIWButton* b : {FEnd, FEndAll, FReleaseAccount, FReleaseAddress}) b->SetEnabled(false);
  FList->SetEnabled(allowed);
  FAddresses->SetEnabled(allowed);
}

// An empty permission name opens the actions to everyone. Otherwise a manager, a login and the
// permission are all needed, so a form without a manager is refused. Show and the click handlers
// share this test.
bool TUserSessionsPanel::Allowed() const {
  const std::string& needed = FForm.Rights.SessionsPermission;
  if (needed.empty()) return true;
  const sec::TvixSecurityManager* m = FForm.GetSecurityManager();
  return m && m->GetLoggedIn() && m->HasPermission(needed);
}

// Called only after an end or release has reported success. Name is the user, or the address when
// an address was released; a form without a handler is passed over.
void TUserSessionsPanel::Notify(bool Session, const std::string& Name, const std::string& Detail) {
  const TSecDlgEvents& ev = FForm.GetEvents();
  const TvixAccountEvent& e = Session ? ev.OnSessionEnded : ev.OnThrottleReleased;
  if (e) e(&FForm, Name, Detail);
}

// Works on the sessions of the last Show rather than reading them again. A session for which End
// returns false raises no event.
void TUserSessionsPanel::EndClick(bool All) {
  if (!Allowed()) return;  // a disabled button's post, forged or stale
  const int64_t chosen = FList->GetItemIndex();
  // A copy, so the loop stays valid even if an event handler leads to Show, which clears FShown.
  std::vector<web::TLiveSession> targets;
  if (All)
    targets = FShown;
  else if (chosen >= 0 && chosen < static_cast<int64_t>(FShown.size()))
    targets.push_back(FShown[chosen]);
  for (const web::TLiveSession& s : targets)
    if (web::TLiveSessions::Shared().End(s.Key))
      Notify(true, FUser, "on " + s.Server + " from " + s.Address);
  // The next End Session needs a new choice, as the old index may by then stand for another
  // session.
  FList->SetItemIndex(-1);
}

void TUserSessionsPanel::ReleaseAccountClick() {
  if (!Allowed()) return;
  // Looked up anew at each click, since throttling may have been switched off after the page was
  // shown.
  sec::TvixLoginThrottleBase* throttle = ThrottleOf(FForm.GetSecurityManager());
  if (throttle && !FUser.empty() && throttle->ReleaseAccount(FUser)) Notify(false, FUser, "account");
}

void TUserSessionsPanel::ReleaseAddressClick() {
  if (!Allowed()) return;
  sec::TvixLoginThrottleBase* throttle = ThrottleOf(FForm.GetSecurityManager());
  const int64_t chosen = FAddresses->GetItemIndex();
  // The index comes from the page, so it is checked against the stored list before use.
  if (!throttle || chosen < 0 || chosen >= static_cast<int64_t>(FShownAddresses.size())) return;
  // Copied for the same reason as in EndClick: a handler that leads to Show would clear the list
  // under a reference.
  const std::string address = FShownAddresses[chosen];
  if (throttle->ReleaseAddress(address)) Notify(false, address, "address");
  FAddresses->SetItemIndex(-1);
}

}  // namespace secweb
