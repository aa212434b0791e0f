// SPDX-License-Identifier: MIT
#pragma once
// TvixIWFormPolicyProperty: the editor of a form policy's Policies. It shows the policies in
// the desktop policy designer with the designed form's components and, on OK, writes them
// back into the collection and into the permission table.
#include <string>

#include "platform/designer/Editors.h"

namespace sec {
class TvixPolicy;
}
namespace secdesk {
class TfrmFormPolicy;
}

namespace secdesign {

class TvixIWFormPolicyProperty : public dsgn::TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;

  bool AllEqual() override;
  // One editing pass; the designer form exists only during it.
  void Edit() override;
  dsgn::TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;

  // Lists the designed form's components that can be enabled, shown or hidden, by class.
  void AddComponents(secdesk::TfrmFormPolicy& AForm);
  // Fills tvPolicies with the policies, keeping only names of the form's components.
  void AddPolicies(secdesk::TfrmFormPolicy& AForm, sec::TvixPolicy& APolicy);
  // Replaces the collection by tvPolicies and writes each policy to the permission table.
  void SavePolicies(secdesk::TfrmFormPolicy& AForm, sec::TvixPolicy& Policies);
  void AddToList(secdesk::TfrmFormPolicy& AForm, const std::string& CompName,
                 const std::string& ClassName);
  static int GetClassImage(const std::string& AClassName);
};

}  // namespace secdesign
