// SPDX-License-Identifier: MIT
#pragma once
// TSessionDriver: one session driven in-process, as a browser would drive it, for tests of
// forms and their handlers (the protocol itself is tested over HTTP). It owns the session and
// makes it the current one for its lifetime; forms created meanwhile belong to it.
//
//   TSessionDriver s;
//   (new TMyForm(nullptr))->Show();
//   s.Async("edName", wire::kKindKeyUp, {{"edName", "ann"}});
//   s.Submit("btLogin", wire::kKindClick, {{"edName", "ann"}, {"edPass", "pw"}});
//   EXPECT_NE(s.Page().find("Logged in"), std::string::npos);
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/Application.h"
#include "platform/web/Post.h"

namespace web {

class TSessionDriver {
 public:
  explicit TSessionDriver(std::string sessionId = "0123456789abcdef0123456789abcdef");
  // Ends the session: its data, then its forms.
  ~TSessionDriver() = default;
  TSessionDriver(const TSessionDriver&) = delete;
  TSessionDriver& operator=(const TSessionDriver&) = delete;

  TIWApplication& App() { return FApp; }
  TIWAppForm* ActiveForm() const { return FApp.ActiveForm(); }

  // A full submit of the active form with its token, from the latest page (a question the
  // control asks answered yes): runs the event, frees the forms it released, then renders the
  // page the browser loads next (Page()).
  TEventResult Submit(std::string_view control, std::string_view kind = wire::kKindClick,
                      TPostedValues values = {}, std::vector<std::string> params = {});
  // An asynchronous event of the active form: its answer carries what changed; no page is
  // rendered.
  TEventResult Async(std::string_view control, std::string_view kind = wire::kKindClick,
                     TPostedValues values = {}, std::vector<std::string> params = {});
  // An event as it stands (another form's token, a hand-made one); released forms are freed.
  TEventResult Post(const TPostedEvent& event);

  // The page rendered after the last full submit.
  const std::string& Page() const { return FPage; }

 private:
  TEventResult Run(std::string_view control, std::string_view kind, bool async,
                   TPostedValues values, std::vector<std::string> params);

  TIWApplication FApp;
  TSessionScope FScope;
  std::string FPage;
};

}  // namespace web
