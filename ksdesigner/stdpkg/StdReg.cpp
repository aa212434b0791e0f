// The designer's standard package: the web controls, the data-access components, the security
// core's components and the web dialogs, and web forms as the class forms are designed as.
#include "core/uFormPolicy.h"
#include "core/uSecControl.h"
#include "platform/data/Connection.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/designer/Packages.h"
#include "platform/designer/Registry.h"
#include "platform/web/AppForm.h"
#include "platform/web/DBCtrls.h"
#include "platform/web/RadioGroup.h"
#include "platform/web/Region.h"
#include "platform/web/StdCtrls.h"
#include "platform/web/TabControl.h"
#include "platform/web/TreeView.h"
#include "webui/uIWChangePasswordDlg.h"
#include "webui/uIWFormPolicyDlg.h"
#include "webui/uIWSecDlg.h"

namespace stdreg {

void Register() {
  dsgn::RegisterFormClass(web::TIWAppForm::StaticClass());
  dsgn::RegisterComponents(
      "IW Standard",
      {&web::TIWLabel::StaticClass(), &web::TIWButton::StaticClass(), &web::TIWEdit::StaticClass(),
       &web::TIWCheckBox::StaticClass(), &web::TIWRadioGroup::StaticClass(),
       &web::TIWText::StaticClass(), &web::TIWImageFile::StaticClass(),
       &web::TIWRegion::StaticClass(), &web::TIWTabControl::StaticClass(),
       &web::TIWTabPage::StaticClass(), &web::TIWTreeView::StaticClass()});
  dsgn::RegisterComponents(
      "IW Data", {&web::TIWDBEdit::StaticClass(), &web::TIWDBLabel::StaticClass(),
                  &web::TIWDBCheckBox::StaticClass(), &web::TIWDBNavigator::StaticClass()});
  dsgn::RegisterComponents("Data Access",
                           {&db::TConnection::StaticClass(), &db::TTable::StaticClass(),
                            &db::TQuery::StaticClass(), &db::TDataSource::StaticClass()});
  dsgn::RegisterComponents("Korvel Security", {&sec::TvixSecurityManager::StaticClass(),
                                               &sec::TvixFormPolicy::StaticClass()});
  dsgn::RegisterComponents("Korvel IW Security", {&secweb::TvixIWSecurityDlg::StaticClass()});
  dsgn::RegisterComponents("Korvel IW Security", {&secweb::TvixIWFormPolicyDlg::StaticClass()});
  dsgn::RegisterComponents("Korvel IW Security", {&secweb::TvixIWChangePasswordDlg::StaticClass()});
}

}  // namespace stdreg

KS_DESIGN_PACKAGE(stdreg::Register)
