// SPDX-License-Identifier: MIT
#pragma once
// TIWApplication: one browser session. It keeps the session's forms (the stack of shown forms
// and those released during the current request), its user-session object and a pending alert,
// and runs the events posted to its active form. The server runs one request of a session at a
// time; WebApplication() is the session of the request being served on this thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/components/Classes.h"
#include "platform/components/Identity.h"
#include "platform/web/PageDiff.h"
#include "platform/web/Post.h"

namespace web {

class TIWAppForm;

// The per-session data object a host derives from; the session owns it and frees it first.
class TIWUserSessionBase : public cmp::TComponent {
  CMP_CLASS(TIWUserSessionBase, cmp::TComponent)
 public:
  using TComponent::TComponent;
  ~TIWUserSessionBase() override { DestroyComponents(); }
  // True when the object keeps nothing that the host's OnNewSession would not make again, so
  // an idle session may be folded (see SessionFold.h).
  virtual bool CanFold() const { return false; }
};

// What an event did, for the server to answer with.
struct TEventResult {
  enum TStatus { Done, Stale, BadRequest, Refused, TooLarge };
  TStatus Status = Done;
  std::string Error;    // BadRequest, Refused and TooLarge: the reason
  std::string Alert;    // an exception's message, shown by the browser
  bool Reload = false;  // another form is active now, or the page must be sent whole
  std::string Title;    // asynchronous: the active form's title
  // Asynchronous: the controls whose HTML changed, by id, in page order.
  std::vector<std::pair<std::string, std::string>> Updates;
  // Asynchronous: the controls of many items whose changed items travel instead of the whole.
  std::vector<TItemUpdate> ItemUpdates;
};

class TIWApplication {
 public:
  explicit TIWApplication(std::string sessionId);
  // Frees the user-session object, then every form, newest first.
  ~TIWApplication();
  TIWApplication(const TIWApplication&) = delete;
  TIWApplication& operator=(const TIWApplication&) = delete;

  const std::string& SessionID() const { return FSessionID; }
  // The client whose request is being served; the server hands it over with each request.
  const cmp::TClientInfo& Client() const { return FClient; }
  const std::string& ClientAddress() const { return FClient.Address; }
  void SetClient(cmp::TClientInfo client) { FClient = std::move(client); }
  // Asks for a new session id and new form tokens once the current request is done, the old
  // id dead at once, so an id known before a login (a planted one) never reaches the logged-in
  // session. A security manager on one of the session's forms asks for it by itself at every
  // login and logout (see SessionIdentity.h); a host calls it for changes of its own.
  void RenewSessionId() { FRenewId = true; }
  bool RenewIdRequested() const { return FRenewId; }
  // The server's side of the renewal: the new id, and every form's token renewed.
  void Renewed(std::string newId);
  // The handle of the session's login among the live sessions (TLiveSessions); empty while
  // nobody is logged in.
  const std::string& LiveKey() const { return FLiveKey; }
  void SetLiveKey(std::string key) { FLiveKey = std::move(key); }

  // The form shown now: the last shown that is not released; null when none.
  TIWAppForm* ActiveForm() const;
  const std::vector<TIWAppForm*>& Forms() const { return FForms; }

  TIWUserSessionBase* GetData() const { return FData.get(); }
  // Takes ownership; the previous object is freed.
  void SetData(TIWUserSessionBase* data);

  // Shown by the browser with the next page.
  void ShowMessage(const std::string& text) { FPendingAlert = text; }
  const std::string& PendingAlert() const { return FPendingAlert; }
  std::string TakePendingAlert();
  // A line shown on top of the next page, in the page itself.
  void ShowNotice(const std::string& text) { FPendingNotice = text; }
  const std::string& PendingNotice() const { return FPendingNotice; }

  // Counts the pages rendered whole; a post names the one it was made from, and a post from
  // any page but the latest is stale: another window or the back button shows a state the
  // session has moved past. Asynchronous answers keep the page's version: they change only
  // the page they answer. Session state, so it holds while renderings are dropped.
  uint64_t PageVersion() const { return FPageVersion; }
  // A session made again for its first page, which was rendered as this version.
  void AdoptPageVersion(uint64_t v) { FPageVersion = v; }
  static constexpr uint64_t kFirstPageVersion = 1;
  static constexpr const char* kStaleNotice =
      "This page was changed in another window; here it is as it stands now. Nothing was saved.";
  static constexpr const char* kStaleEditsNotice =
      "This page was changed in another window; here it is as it stands now. Nothing was saved, "
      "including what you entered.";
  // After the full post being run, the browser goes to Url (another site's page: a sign-in)
  // instead of loading this page again.
  void GotoURL(std::string Url) { FGotoURL = std::move(Url); }
  std::string TakeGotoURL() { return std::exchange(FGotoURL, std::string()); }
  // Ends the session after the current request.
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }

  // Runs a posted event on the active form (see TEventResult). Requires: this session is the
  // current one (TSessionScope).
  TEventResult Dispatch(const TPostedEvent& event);
  // Runs OnRender and renders the active form's page (with a pending alert).
  std::string RenderActivePage();
  // Frees the forms released during the request.
  void FreeReleasedForms();

  // Bytes of posted text the session's controls may keep together; a post that would keep more
  // is refused.
  size_t PostedBudget() const { return FPostedBudget; }
  void SetPostedBudget(size_t bytes) { FPostedBudget = bytes; }
  static constexpr size_t kDefaultPostedBudget = 256 * 1024;

  std::chrono::steady_clock::time_point LastAccess() const { return FLastAccess; }
  void Touch() { FLastAccess = std::chrono::steady_clock::now(); }

  // For a session gone idle: every form drops what it keeps only to render faster
  // (TIWAppForm::DropRenderings) and its open data sets the rows they read ahead
  // (db::TDataSet::ReleaseReadAhead); the session's state stays. False when nothing was
  // rendered since the last drop.
  bool DropRenderings();
  // What the session holds, estimated from its forms' components and what they keep: the
  // server's session budget counts it.
  size_t MemoryEstimate() const;
  // The session may be folded: one form, shown, unmodified and saying it can be
  // (TIWAppForm::CanFold), its data object likewise, and nothing pending for the next page.
  bool CanFold() const;
  // Frees the user-session object and every form, newest first; the session's own state
  // (id, client, page version, budget) stays. For folding, keepLive keeps the login listed
  // among the live sessions: the forms will be built again with it.
  void FreeForms(bool keepLive = false);
  // The estimate's share of one component (object, name, properties, data buffers), measured
  // on forms of some dozens of controls and data sets.
  static constexpr size_t kBytesPerComponent = 1024;

 private:
  friend class TIWAppForm;
  // Refuses (TooLarge) a post whose values exceed a control's limit or the session's budget.
  bool PostedValuesFit(const TIWAppForm& form, const TPostedValues& values, TEventResult& r) const;
  void AddForm(TIWAppForm* f);
  void RemoveForm(TIWAppForm* f);
  void ShowForm(TIWAppForm* f);
  void ReleaseForm(TIWAppForm* f);
  // Runs every form's OnBeforeRequest; an error becomes the page's alert.
  void BeforeRequest();
  // Refuses a post made from a page the session has moved past: nothing runs, and the next
  // page says so.
  TEventResult Stale(const TPostedEvent& ev);
  std::string RenderActive(std::string_view notice);

  std::string FSessionID;
  std::string FLiveKey;
  cmp::TClientInfo FClient;
  std::unique_ptr<TIWUserSessionBase> FData;
  std::vector<TIWAppForm*> FForms;  // owned, in creation order
  std::vector<TIWAppForm*> FShown;  // not owned; the last is the active form
  std::vector<TIWAppForm*> FReleased;
  std::string FPendingAlert;
  std::string FPendingNotice;
  std::string FGotoURL;
  uint64_t FPageVersion = 0;
  bool FTerminated = false;
  bool FRenewId = false;
  size_t FPostedBudget = kDefaultPostedBudget;
  bool FDestroying = false;
  bool FRenderingsDropped = false;
  std::chrono::steady_clock::time_point FLastAccess = std::chrono::steady_clock::now();
};

// The session of the request being served on this thread; null outside a request.
TIWApplication* WebApplication();

// Makes a session the current one for the scope's life (the server does this per request;
// in-process tests do it themselves).
class TSessionScope {
 public:
  explicit TSessionScope(TIWApplication* app);
  ~TSessionScope();
  TSessionScope(const TSessionScope&) = delete;
  TSessionScope& operator=(const TSessionScope&) = delete;

 private:
  TIWApplication* FPrevious;
};

}  // namespace web
