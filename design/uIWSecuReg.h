// SPDX-License-Identifier: MIT
#pragma once
// The design-time package of the security components: Register, the component editors of
// the form policy and the security manager, and the column-name editor of the bindings.
#include <string>

#include "platform/designer/Editors.h"

namespace cmp {
class TStringList;
}

namespace secdesign {

// Called once when the designer loads the package.
void Register();

class TvixFormPolicyEditor : public dsgn::TDefaultEditor {
 public:
  using TDefaultEditor::TDefaultEditor;
  // "Edit Form Policy...": checks the manager, its permission binding's source and data set,
  // keeps the table's open state around the policy editor.
  void ExecuteVerb(int Index) override;
  std::string GetVerb(int Index) override;
  int GetVerbCount() override;

 protected:
  // Opens the editor of Policies and ends the walk; passes over every other property.
  void EditProperty(dsgn::TPropertyEditor& Prop, bool& Continue) override;
};

class TvixSecManEditor : public dsgn::TDefaultEditor {
 public:
  using TDefaultEditor::TDefaultEditor;
  // Opens the permissions dialog with the six tables open; their open state is kept.
  void Edit() override;
  void ExecuteVerb(int Index) override;
  std::string GetVerb(int Index) override;
  int GetVerbCount() override;

 private:
  void CheckConfiguration();
};

class TvixDataFieldProperty : public dsgn::TStringProperty {
 public:
  using TStringProperty::TStringProperty;
  dsgn::TPropertyAttributes GetAttributes() override;
  void GetValues(const dsgn::TGetStrProc& Proc) override;
  // "Table.Column" stores what follows the first point.
  void SetValue(const std::string& Value) override;
  // The field names of the bound table; List stays as it is when there is no table.
  void GetValueList(cmp::TStringList& List);
};

}  // namespace secdesign
