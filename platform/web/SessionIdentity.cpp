// SPDX-License-Identifier: MIT
#include "platform/web/SessionIdentity.h"

#include "platform/components/Identity.h"
#include "platform/data/DataSet.h"
#include "platform/web/AppForm.h"
#include "platform/web/Application.h"
#include "platform/web/LiveSessions.h"

namespace web {

namespace {

void CancelEdits(cmp::TComponent& c) {
  if (auto* ds = dynamic_cast<db::TDataSet*>(&c))
    if (ds->State() == db::dsEdit || ds->State() == db::dsInsert) ds->Cancel();
  for (int i = 0; i < c.ComponentCount(); ++i) CancelEdits(*c.Components(i));
}

class TSessionIdentity final : public cmp::TIdentityHost {
 public:
  std::optional<cmp::TClientInfo> Client(const cmp::TComponent& Source) override {
    TIWApplication* app = SessionOf(Source);
    if (!app) return std::nullopt;
    return app->Client();
  }
  void IdentityChanging(cmp::TComponent& Source) override {
    TIWApplication* app = SessionOf(Source);
    if (!app) return;
    app->RenewSessionId();
    CancelPendingEdits(*app);
  }
  void IdentityChanged(cmp::TComponent& Source, const std::string& User) override {
    TIWApplication* app = SessionOf(Source);
    if (!app) return;
    TLiveSessions& live = TLiveSessions::Shared();
    if (!app->LiveKey().empty()) live.LoggedOut(app->LiveKey());
    app->SetLiveKey(User.empty() ? std::string() : live.LoggedIn(User, app->ClientAddress()));
  }

 private:
  // The session being served: a login done while serving it is its own, wherever the host keeps
  // the manager, unless the manager sits on a form (or the data object) of another session.
  static TIWApplication* SessionOf(const cmp::TComponent& Source) {
    TIWApplication* app = WebApplication();
    if (!app) return nullptr;
    const cmp::TComponent* root = &Source;
    while (root->Owner()) root = root->Owner();
    if (root == app->GetData()) return app;
    if (dynamic_cast<const TIWAppForm*>(root) || dynamic_cast<const TIWUserSessionBase*>(root)) {
      for (const TIWAppForm* f : app->Forms())
        if (f == root) return app;
      return nullptr;
    }
    return app;
  }
};

const bool gInstalled = [] {
  // Never freed: a session ended by another library's exit code may still log out through it.
  cmp::SetIdentityHost(new TSessionIdentity);
  return true;
}();

}  // namespace

void CancelPendingEdits(TIWApplication& app) {
  if (TIWUserSessionBase* data = app.GetData()) CancelEdits(*data);
  // By index: cancelling runs the data sets' events, which may open forms.
  for (size_t i = 0; i < app.Forms().size(); ++i) CancelEdits(*app.Forms()[i]);
}

}  // namespace web
