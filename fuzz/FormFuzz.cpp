// SPDX-License-Identifier: MIT
// Fuzz target: a form file read at run time (created, written back, freed) and opened in the
// designer (written as it would be saved). Bad files must fail with an error, never crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "core/uFormPolicy.h"
#include "core/uSecControl.h"
#include "platform/components/FormFile.h"
#include "platform/data/Connection.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/designer/FormDocument.h"
#include "platform/designer/Registry.h"
#include "platform/web/AppForm.h"
#include "platform/web/Application.h"
#include "platform/web/DBCtrls.h"
#include "platform/web/RadioGroup.h"
#include "platform/web/Region.h"
#include "platform/web/StdCtrls.h"
#include "platform/web/TabControl.h"
#include "platform/web/TreeView.h"
#include "webui/uIWChangePasswordDlg.h"
#include "webui/uIWFormPolicyDlg.h"
#include "webui/uIWSecDlg.h"

namespace {

// The designer's standard classes, without database drivers: a file's connection must not
// open or create databases here.
void RegisterClasses() {
  dsgn::RegisterFormClass(web::TIWAppForm::StaticClass());
  dsgn::RegisterComponents(
      "Web", {&web::TIWLabel::StaticClass(), &web::TIWButton::StaticClass(),
              &web::TIWEdit::StaticClass(), &web::TIWCheckBox::StaticClass(),
              &web::TIWRadioGroup::StaticClass(), &web::TIWText::StaticClass(),
              &web::TIWImageFile::StaticClass(), &web::TIWRegion::StaticClass(),
              &web::TIWTabControl::StaticClass(), &web::TIWTabPage::StaticClass(),
              &web::TIWTreeView::StaticClass(), &web::TIWDBEdit::StaticClass(),
              &web::TIWDBLabel::StaticClass(), &web::TIWDBCheckBox::StaticClass(),
              &web::TIWDBNavigator::StaticClass()});
  dsgn::RegisterComponents("Data", {&db::TConnection::StaticClass(), &db::TTable::StaticClass(),
                                    &db::TQuery::StaticClass(), &db::TDataSource::StaticClass()});
  dsgn::RegisterComponents("Security", {&sec::TvixSecurityManager::StaticClass(),
                                        &sec::TvixFormPolicy::StaticClass()});
  (void)secweb::TvixIWSecurityDlg::StaticClass();
  (void)secweb::TvixIWFormPolicyDlg::StaticClass();
  (void)secweb::TvixIWChangePasswordDlg::StaticClass();
}

// Held in a static by the target, so the classes are registered once per process and not once per
// input.
struct TFuzzSession {
  // The fixed session id keeps runs repeatable.
  TFuzzSession() : app("0123456789abcdef0123456789abcdef") { RegisterClasses(); }
  web::TIWApplication app;
};

}  // namespace

// Sends the same text through both readers, one after the other. Each has its own try block, so a
// file the first one rejects still reaches the second.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFuzzSession s;
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    // Makes the app the current session while the form is created, written and freed. The block
    // closes before the designer's half, which therefore runs outside this scope.
    web::TSessionScope scope(&s.app);
    std::unique_ptr<cmp::TComponent> root;
    // Only exceptions derived from std::exception count as a proper refusal; anything else escapes
    // and the fuzzer reports it.
    try {
      // Created without an owner, so root alone has to free it. If creation throws, root stays
      // empty and the reset below does nothing.
      root.reset(cmp::CreateComponentFromText(text, nullptr));
      (void)cmp::WriteComponent(*root);
    } catch (const std::exception&) {
    }
    // Done by hand so that the form goes while its session is still current, and before the
    // released forms are freed. Nothing from this input should linger in the static session for
    // the next one.
    root.reset();
    s.app.FreeReleasedForms();
  }
  try {
    auto doc = dsgn::TFormDocument::FromText(text, "fuzz.json");
    (void)doc->Write();
  } catch (const std::exception&) {
  }
  return 0;
}
