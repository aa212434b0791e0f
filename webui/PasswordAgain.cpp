// SPDX-License-Identifier: MIT
#include "webui/PasswordAgain.h"

#include "core/uFreshProof.h"

namespace secweb {

// Shifts a page's controls to make room for a password row, and checks what is typed there. The
// edit's visibility is the shared state: it tells whether the shift was made and whether the
// password was asked for.
void ShowPasswordRow(web::TIWLabel& Label, web::TIWEdit& Edit,
                     std::initializer_list<web::TIWControl*> Below, web::TIWControl* Container,
                     bool Shown) {
  // The shift is relative, so a second pass would take a control from 100 past 128 to 156.
  if (Edit.GetVisible() == Shown) return;
  const int64_t by = Shown ? kPasswordRowPx : -kPasswordRowPx;
  for (web::TIWControl* c : Below)
    if (c) c->SetTop(c->GetTop() + by);
  if (Container) Container->SetHeight(Container->GetHeight() + by);
  Label.SetVisible(Shown);
  Edit.SetVisible(Shown);
}

bool PasswordConfirmed(sec::TvixSecurityManager* Manager, web::TIWEdit& Edit,
                       web::TIWLabel& Message) {
  // The typed password stays on the server only while this runs.
  const std::string typed = Edit.GetText();
  Edit.SetText("");
  // Without a manager Message keeps its caption.
  if (!Manager) return false;
  if (!Edit.GetVisible()) {  // not asked for yet
    Message.SetCaption(sec::kPasswordAgain);
    return false;
  }
  if (Manager->CheckCurrentPassword(typed)) return true;
  Message.SetCaption(Manager->GetLoginRefusal().empty() ? kPasswordAgainWrong
                                                        : Manager->GetLoginRefusal());
  return false;
}

}  // namespace secweb
