// SPDX-License-Identifier: MIT
#include "platform/web/SessionDriver.h"

#include "platform/web/AppForm.h"

namespace web {

// The members are built in declaration order, so FScope gets the address of a finished FApp; they
// go in reverse, so the scope ends before the session does.
TSessionDriver::TSessionDriver(std::string sessionId) : FApp(std::move(sessionId)), FScope(&FApp) {}

TEventResult TSessionDriver::Submit(std::string_view control, std::string_view kind,
                                    TPostedValues values, std::vector<std::string> params) {
  TEventResult r = Run(control, kind, false, std::move(values), std::move(params));
  // Rendered only after Run has freed the released forms, so the page shows what the event left
  // active. If the event throws, FPage keeps the earlier page.
  FPage = FApp.RenderActivePage();
  return r;
}

TEventResult TSessionDriver::Async(std::string_view control, std::string_view kind,
                                   TPostedValues values, std::vector<std::string> params) {
  return Run(control, kind, true, std::move(values), std::move(params));
}

TEventResult TSessionDriver::Post(const TPostedEvent& event) {
  // Released forms are freed only once Dispatch has returned, so a handler can release the form it
  // runs in.
  TEventResult r = FApp.Dispatch(event);
  FApp.FreeReleasedForms();
  return r;
}

TEventResult TSessionDriver::Run(std::string_view control, std::string_view kind, bool async,
                                 TPostedValues values, std::vector<std::string> params) {
  TPostedEvent ev;
  // With no active form the event still goes out, its token and confirmation left at their
  // defaults.
  if (TIWAppForm* form = FApp.ActiveForm()) {
    ev.Token = form->Token();
    // The person answers yes to the question the page asks.
    if (TIWControl* c = form->FindControl(control)) ev.Confirmed = c->AskedConfirmation();
  }
  ev.Version = FApp.PageVersion();
  ev.Control = control;
  ev.Kind = kind;
  ev.Async = async;
  ev.Values = std::move(values);
  ev.Params = std::move(params);
  return Post(ev);
}

}  // namespace web
