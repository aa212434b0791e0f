// SPDX-License-Identifier: MIT
// Fuzz target: a posted body is decoded into an event and values, then run on a form, the way
// the server does for a session's active form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/web/AppForm.h"
#include "platform/web/Application.h"
#include "platform/web/Post.h"
#include "platform/web/RadioGroup.h"
#include "platform/web/Region.h"
#include "platform/web/ServerLog.h"
#include "platform/web/StdCtrls.h"
#include "platform/web/TabControl.h"
#include "platform/web/TreeView.h"

namespace {

// Posts arbitrary bodies to one long-lived form that holds several kinds of control. The
// constructor builds the form inside a session scope, with handlers that change the controls; the
// target then decodes each input, gives it a valid token and dispatches it. The session is static,
// so what one input toggles, adds or deletes is still there for the next, and a failure may depend
// on the inputs before it.
struct TFuzzSession {
  TFuzzSession() : app("0123456789abcdef0123456789abcdef") {
    web::log::Configure("/dev/null", "debug");  // every line formatted, none kept
    web::TSessionScope scope(&app);
    form = new web::TIWAppForm(nullptr);
    auto* region = new web::TIWRegion(form);
    region->SetName("rg");
    auto* ed = new web::TIWEdit(form);
    ed->SetName("ed");
    ed->SetParent(region);
    // A low limit, so that even a short value can exceed it: "abcdef" is one character too long.
    ed->SetMaxLength(5);
    ed->SetOnAsyncKeyUp([](cmp::TObject*, cmp::TStringList* p) { (void)p->GetText(); });
    auto* bt = new web::TIWButton(form);
    bt->SetName("bt");
    // Hides and shows the edit, so that later inputs can post values for it in either state.
    bt->SetOnClick([ed](cmp::TObject*) { ed->SetVisible(!ed->GetVisible()); });
    // Nothing in this target catches the exception, so Dispatch has to deal with a handler that
    // fails.
    bt->SetOnAsyncClick([](cmp::TObject*, cmp::TStringList*) { throw cmp::Exception("x"); });
    auto* cb = new web::TIWCheckBox(form);
    cb->SetName("cb");
    // The region is the parent of ed, so this also lets posts arrive for an edit inside a disabled
    // region.
    cb->SetOnAsyncClick([region](cmp::TObject*, cmp::TStringList*) {
      region->SetEnabled(!region->GetEnabled());
    });
    auto* tv = new web::TIWTreeView(form);
    tv->SetName("tv");
    web::TIWTreeViewItem* root = tv->Items().Add();
    tv->Items().Add(root)->SetName("leaf");
    // Clicking the root adds a child and clicking a child deletes it, so the tree changes shape,
    // and an item can vanish inside its own click handler.
    tv->SetTreeItemClick([tv](cmp::TObject*, web::TIWTreeViewItem* it) {
      if (it->GetParentItem()) tv->Items().Delete(it);
      else tv->Items().Add(it);
    });
    auto* rg = new web::TIWRadioGroup(form);
    rg->SetName("rb");
    rg->GetItems()->SetCommaText("a,b,c");
    rg->SetOnClick([rg](cmp::TObject*) { rg->SetRawText(!rg->GetRawText()); });
    auto* tc = new web::TIWTabControl(form);
    tc->SetName("tc");
    for (const char* n : {"p0", "p1"}) {
      auto* p = new web::TIWTabPage(form);
      p->SetName(n);
      p->SetTabControl(tc);
    }
    form->Show();
  }
  web::TIWApplication app;
  web::TIWAppForm* form;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFuzzSession s;
  web::TSessionScope scope(&s.app);
  web::TPostedEvent ev;
  std::string error;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  if (!web::DecodePost(body, ev, error)) return 0;
  // Random bytes would hardly ever contain the form's current token, so it is filled in to let the
  // event get further.
  if (!body.empty() && body[0] != '!') ev.Token = s.form->Token();  // '!' keeps the token sent
  web::TEventResult r = s.app.Dispatch(ev);
  (void)r;
  s.app.FreeReleasedForms();
  return 0;
}
