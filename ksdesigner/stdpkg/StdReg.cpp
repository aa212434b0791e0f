// SPDX-License-Identifier: MIT
// The designer's standard package: the web controls, the data-access components, the security
// core's components (and the web dialogs' classes), and web forms as the class forms are designed
// as.
#include "core/uFormPolicy.h"
#include "core/uSecControl.h"
#include "platform/components/StringList.h"
#include "platform/data/Connection.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/postgres/PostgresDriver.h"
#include "platform/data/sqlite/SqliteDriver.h"
#include "platform/designer/Editors.h"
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

// A data-aware control's DataField: a drop-down of the columns of its data source's data set.
class TDataFieldProperty : public dsgn::TStringProperty {
 public:
  using TStringProperty::TStringProperty;
  dsgn::TPropertyAttributes GetAttributes() override {
    return {dsgn::paValueList, dsgn::paMultiSelect, dsgn::paSortList};
  }
  // Raises when the data set cannot be opened, so the inspector can say why the list is empty.
  void GetValues(const dsgn::TGetStrProc& Proc) override {
    const cmp::TPropInfo* p = GetComponent(0)->ClassInfo().FindProperty("DataSource");
    if (!p || p->Kind != cmp::TPropKind::ComponentRef) return;
    auto* source = dynamic_cast<db::TDataSource*>(std::get<cmp::TObject*>(p->Get(*GetComponent(0))));
    if (!source || !source->GetDataSet()) return;
    cmp::TStringList names;
    source->GetDataSet()->GetFieldNames(names);
    for (const std::string& n : names.Items()) Proc(n);
  }
};

void Register() {
  // Editors that open a data set reach SQLite files and PostgreSQL servers.
  db::RegisterSqliteDriver();
  db::RegisterPostgresDriver();
  dsgn::RegisterFormClass(web::TIWAppForm::StaticClass());
  for (const cmp::TClassInfo* c : {&web::TIWDBEdit::StaticClass(), &web::TIWDBLabel::StaticClass(),
                                   &web::TIWDBCheckBox::StaticClass()})
    dsgn::RegisterPropertyEditor(dsgn::StringType(), c, "DataField",
                                 dsgn::PropertyEditorOf<TDataFieldProperty>());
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
  // The web dialogs' classes are registered here; the security package puts them on its page.
  (void)secweb::TvixIWSecurityDlg::StaticClass();
  (void)secweb::TvixIWFormPolicyDlg::StaticClass();
  (void)secweb::TvixIWChangePasswordDlg::StaticClass();
}

}  // namespace stdreg

KS_DESIGN_PACKAGE(stdreg::Register)
