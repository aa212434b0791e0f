// SPDX-License-Identifier: MIT
#include "platform/web/Application.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/data/DataSet.h"
#include "platform/data/Errors.h"
#include "platform/web/AppForm.h"
#include "platform/web/LiveSessions.h"
#include "platform/web/Random.h"
#include "platform/web/ServerLog.h"

namespace web {

CMP_REGISTER_CLASS(TIWUserSessionBase, b) {}

namespace {
thread_local TIWApplication* tCurrent = nullptr;

// What the user sees of an exception: a database's own message (hosts, tables, columns, SQL)
// stays in the log, which has it already. Lines of the log are keyed by the error alone, so one
// fault met on every click of every session is one line per interval with its count.
std::string AlertText(const std::exception& e) {
  if (auto* d = dynamic_cast<const cmp::EDatabaseError*>(&e)) return db::UserMessage(*d);
  return e.what();
}

// Drops every occurrence and does nothing when x is absent, so callers need not know which lists
// hold a form. Only the pointer's value is compared; x is not dereferenced.
template <class T>
void Erase(std::vector<T*>& v, T* x) {
  v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

}  // namespace

TIWApplication* WebApplication() { return tCurrent; }

// Scopes nest: each remembers the session it replaced and puts it back, so they must end in
// reverse order of creation.
TSessionScope::TSessionScope(TIWApplication* app) : FPrevious(tCurrent) { tCurrent = app; }
TSessionScope::~TSessionScope() { tCurrent = FPrevious; }

TIWApplication::TIWApplication(std::string sessionId) : FSessionID(std::move(sessionId)) {}

TIWApplication::~TIWApplication() { FreeForms(); }

void TIWApplication::FreeForms(bool keepLive) {
  TSessionScope scope(this);
  FDestroying = true;
  // A session freed however it ended is no longer listed among the live ones.
  if (!FLiveKey.empty() && !keepLive) TLiveSessions::Shared().LoggedOut(FLiveKey);
  FData.reset();
  FShown.clear();
  FReleased.clear();
  while (!FForms.empty()) {
    TIWAppForm* f = FForms.back();
    delete f;  // removes itself from FForms
    Erase(FForms, f);
  }
  FDestroying = false;
  // What stays is made again here, so it does not pin the pages the forms were freed from.
  std::vector<TIWAppForm*>().swap(FForms);
  std::vector<TIWAppForm*>().swap(FShown);
  std::vector<TIWAppForm*>().swap(FReleased);
  std::string().swap(FPendingAlert);
  std::string().swap(FPendingNotice);
  FSessionID = std::string(FSessionID);
  FLiveKey = std::string(FLiveKey);
  FClient.Address = std::string(FClient.Address);
}

bool TIWApplication::CanFold() const {
  if (FForms.size() != 1 || FShown.size() != 1 || FShown[0] != FForms[0] || !FReleased.empty() ||
      !FPendingAlert.empty() || !FPendingNotice.empty() || FTerminated || FRenewId)
    return false;
  if (FData && !FData->CanFold()) return false;
  return !FForms[0]->Modified() && FForms[0]->CanFold();
}

TIWAppForm* TIWApplication::ActiveForm() const { return FShown.empty() ? nullptr : FShown.back(); }

void TIWApplication::SetData(TIWUserSessionBase* data) { FData.reset(data); }

// The swap leaves the pending text empty, so a message is handed out once.
std::string TIWApplication::TakePendingAlert() {
  std::string s;
  s.swap(FPendingAlert);
  return s;
}

void TIWApplication::AddForm(TIWAppForm* f) { FForms.push_back(f); }

void TIWApplication::RemoveForm(TIWAppForm* f) {
  Erase(FForms, f);
  Erase(FShown, f);
  Erase(FReleased, f);
}

// Showing a form already in the stack moves it to the top instead of adding it twice. It also
// leaves the list of forms to free, so a form shown again after its release stays alive.
void TIWApplication::ShowForm(TIWAppForm* f) {
  if (FDestroying) return;
  Erase(FShown, f);
  Erase(FReleased, f);
  FShown.push_back(f);
}

void TIWApplication::ReleaseForm(TIWAppForm* f) {
  Erase(FShown, f);
  // A form is listed once however often it is released; a duplicate would be deleted twice.
  if (std::find(FReleased.begin(), FReleased.end(), f) == FReleased.end()) FReleased.push_back(f);
}

namespace {
// Open data sets anywhere under c keep only their current rows.
void ReleaseReadAhead(cmp::TComponent& c) {
  if (auto* ds = dynamic_cast<db::TDataSet*>(&c)) ds->ReleaseReadAhead();
  for (int i = 0; i < c.ComponentCount(); ++i) ReleaseReadAhead(*c.Components(i));
}
}  // namespace

bool TIWApplication::DropRenderings() {
  if (FRenderingsDropped) return false;
  for (TIWAppForm* f : FForms) {
    f->DropRenderings();
    ReleaseReadAhead(*f);
  }
  if (FData) ReleaseReadAhead(*FData);
  FRenderingsDropped = true;
  return true;
}

namespace {
size_t CountComponents(const cmp::TComponent& c) {
  size_t n = 1;
  for (int i = 0; i < c.ComponentCount(); ++i) n += CountComponents(*c.Components(i));
  return n;
}
}  // namespace

size_t TIWApplication::MemoryEstimate() const {
  size_t n = sizeof(*this) + FPendingAlert.capacity();
  if (FData) n += CountComponents(*FData) * kBytesPerComponent;
  for (const TIWAppForm* f : FForms)
    n += CountComponents(*f) * kBytesPerComponent + f->KeptRenderingBytes() +
         static_cast<size_t>(std::max<int64_t>(0, f->KeptPostedBytes()));
  return n;
}

void TIWApplication::FreeReleasedForms() {
  TSessionScope scope(this);
  while (!FReleased.empty()) {
    TIWAppForm* f = FReleased.back();
    // Taken off the list before the delete. Testing for empty on each turn also picks up forms
    // that a destructor releases meanwhile.
    FReleased.pop_back();
    delete f;
  }
}

void TIWApplication::BeforeRequest() {
  // By index: a hook may create forms.
  for (size_t i = 0; i < FForms.size(); ++i) {
    TIWAppForm* f = FForms[i];
    if (!f->GetOnBeforeRequest()) continue;
    try {
      f->GetOnBeforeRequest()(f);
    } catch (const std::exception& e) {
      log::Error("OnBeforeRequest of " + f->ClassName() + " raised: " + e.what(), e.what());
      ShowMessage(AlertText(e));
    }
  }
}

std::string TIWApplication::RenderActivePage() {
  ++FPageVersion;
  std::string notice;
  notice.swap(FPendingNotice);
  return RenderActive(notice);
}

std::string TIWApplication::RenderActive(std::string_view notice) {
  FRenderingsDropped = false;
  BeforeRequest();
  TIWAppForm* form = ActiveForm();
  if (!form) return {};
  std::string alert = TakePendingAlert();
  form->PageDiff().Forget();  // the browser gets the whole page
  try {
    form->DoRender();
  } catch (const std::exception& e) {
    log::Error("OnRender of " + form->ClassName() + " raised: " + e.what(), e.what());
    alert = AlertText(e);
  }
  // OnRender may have shown or released a form.
  if (ActiveForm() && ActiveForm() != form) return RenderActive(notice);
  return form->RenderPage(alert, notice);
}

TEventResult TIWApplication::Stale(const TPostedEvent& ev) {
  // What the person typed is in the post; what a form gathered over earlier posts (a designer's
  // unsaved work) the form knows.
  bool edits = ev.Edited;
  for (const TIWAppForm* f : FForms)
    if (f->Modified() && SecretEquals(ev.Token, f->Token())) edits = true;
  ShowNotice(edits ? kStaleEditsNotice : kStaleNotice);
  TEventResult r;
  r.Status = TEventResult::Stale;
  r.Reload = true;
  return r;
}

TEventResult TIWApplication::Dispatch(const TPostedEvent& ev) {
  FRenderingsDropped = false;
  if (TIWAppForm* shown = ev.Async ? ActiveForm() : nullptr) shown->PageDiff().NoteShownPage(*shown);
  BeforeRequest();
  TEventResult r;
  TIWAppForm* form = ActiveForm();
  if (!form || !SecretEquals(ev.Token, form->Token()) ||
      (ev.Version && *ev.Version != FPageVersion))
    return Stale(ev);
  TIWControl* control = form->FindControl(ev.Control);
  if (!control && !ev.Control.empty()) {
    // Gone from the form since the page was rendered: the page is older than the form.
    r.Status = TEventResult::Refused;
    r.Error = "The control " + ev.Control + " is not on the form";
    return r;
  }
  if (!control || !control->HasEvent(ev.Kind, ev.Async)) {
    r.Status = TEventResult::BadRequest;
    r.Error = "Unknown event";
    return r;
  }
  // A hidden or disabled control cannot be clicked in the page, so it is not clicked here.
  if (!control->IsInteractive()) {
    r.Status = TEventResult::Refused;
    r.Error = "The control " + control->GetName() + " is not available";
    return r;
  }

  // A question names what the click acts on ("Delete user "ann"?"), as the latest page showed
  // it; a yes to another question is no yes to this one.
  if (std::string asked = control->AskedConfirmation(); !asked.empty() && ev.Confirmed != asked)
    return Stale(ev);

  if (!PostedValuesFit(*form, ev.Values, r)) return r;

  try {
    std::vector<TIWControl*> inputs = form->PostedInputs(ev.Values);
    for (TIWControl* c : inputs) c->ReadPostedValue(ev.Values);
    if (ev.Async)
      form->PageDiff().Begin(*form, inputs);
    else
      form->PageDiff().Forget();
    cmp::TStringList params(ev.Params);
    control->DoEvent(ev.Kind, ev.Async, params);
  } catch (const std::exception& e) {
    log::Error("Event " + ev.Kind + (ev.Async ? " (async)" : "") + " of " + form->ClassName() +
               "." + control->GetName() + " raised: " + e.what(),
               e.what());
    r.Alert = AlertText(e);
  }

  if (ActiveForm() != form) {
    r.Reload = true;
    return r;
  }
  if (!ev.Async) return r;
  try {
    form->DoRender();
  } catch (const std::exception& e) {
    log::Error("OnRender of " + form->ClassName() + " raised: " + e.what(), e.what());
    if (r.Alert.empty()) r.Alert = AlertText(e);
  }
  if (ActiveForm() != form) {
    r.Reload = true;
    return r;
  }
  if (!form->PageDiff().Finish(*form, r.Updates, r.ItemUpdates)) {
    r.Reload = true;  // controls were added or removed at the top level
    return r;
  }
  r.Title = form->GetTitle();
  return r;
}

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "aé" is the three bytes 61 C3
// A9 and gives 2.
int64_t Utf8Chars(const std::string& s) {
  int64_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

bool TIWApplication::PostedValuesFit(const TIWAppForm& form, const TPostedValues& values,
                                     TEventResult& r) const {
  // What the forms keep now, with each posted value in place of its control's.
  int64_t kept = 0;
  // The budget covers all forms of the session, not just the one posted to.
  for (const TIWAppForm* f : FForms) kept += f->KeptPostedBytes();
  // When checking is on, the running totals are compared with a full count over every control, and
  // a mismatch stops the process.
  if (TPageDiff::Checking()) {
    int64_t counted = 0;
    for (const TIWAppForm* f : FForms)
      for (const TIWControl* c : f->AllControls()) counted += static_cast<int64_t>(c->KeptPostedBytes());
    if (counted != kept) {
      log::Error("kept posted bytes: counted " + std::to_string(counted) + ", kept " + std::to_string(kept));
      std::abort();
    }
  }
  const TIWControl* tooLong = nullptr;
  for (const TIWControl* c : form.PostedInputs(values)) {
    auto it = values.find(c->HTMLName());
    if (it == values.end()) continue;
    if (Utf8Chars(it->second) > c->MaxPostedChars()) {
      tooLong = c;  // the first in creation order
      break;
    }
    // Swaps the control's present share for the posted size: with 1000 bytes kept in all, 500
    // posted to a control that keeps 300 gives 1200. Inputs missing from the post keep their
    // share.
    kept += static_cast<int64_t>(it->second.size()) - static_cast<int64_t>(c->KeptPostedBytes());
  }
  // Tested before the budget, because the loop stopped early and the sum is incomplete. A total
  // exactly equal to the budget is accepted.
  if (tooLong) {
    r.Status = TEventResult::TooLarge;
    r.Error = "The value posted for " + tooLong->GetName() + " is longer than " +
              std::to_string(tooLong->MaxPostedChars()) + " characters";
    return false;
  }
  if (kept > static_cast<int64_t>(FPostedBudget)) {
    r.Status = TEventResult::TooLarge;
    r.Error = "The posted values exceed what the session may keep";
    return false;
  }
  return true;
}

void TIWApplication::Renewed(std::string newId) {
  FSessionID = std::move(newId);
  FRenewId = false;
  for (TIWAppForm* f : FForms) f->RenewToken();
}

}  // namespace web
