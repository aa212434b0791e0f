// SPDX-License-Identifier: MIT
#include "platform/designer/Designer.h"

#include "platform/components/TextUtils.h"

namespace dsgn {

// Supplies the fallback behaviour of a designer host and the lookups over the form being designed.
// The lookups here start from GetRoot and give empty results or null while there is no root.
// CodeFieldWarning matches a component against CodeFields, and its text is meant to be put to
// Confirm.
bool IDesigner::EditLines(const std::string&, std::vector<std::string>&) { return false; }
void IDesigner::ShowProperty(const std::string&) {}
void IDesigner::RecordWith(std::unique_ptr<TDesignCommand>) {}
bool IDesigner::Confirm(const std::string&) { return true; }

std::vector<std::string> IDesigner::CodeFields() const {
  std::vector<std::string> out;
  if (cmp::TComponent* root = GetRoot())
    for (const cmp::TFieldInfo& f : root->ClassInfo().Fields) out.push_back(f.Name);
  return out;
}

std::string CodeFieldWarning(const IDesigner& Designer, const cmp::TComponent& Component,
                             const std::string& Action) {
  for (const std::string& f : Designer.CodeFields())
    if (cmp::SameText(f, Component.GetName()))
      return "The form's code uses " + Component.GetName() + " as its published field " + f +
             ". " + Action + " it breaks that code until the field is changed too. Go on?";
  return {};
}

std::vector<cmp::TComponent*> IDesigner::GetComponents(const cmp::TClassInfo& Cls) const {
  std::vector<cmp::TComponent*> out;
  cmp::TComponent* root = GetRoot();
  if (!root) return out;
  // The root is tested before its components, so a form that itself fits Cls comes first in the
  // list.
  if (root->InheritsFrom(Cls)) out.push_back(root);
  for (int i = 0; i < root->ComponentCount(); ++i)
    if (root->Components(i)->InheritsFrom(Cls)) out.push_back(root->Components(i));
  return out;
}

cmp::TComponent* IDesigner::GetComponent(std::string_view Name) const {
  cmp::TComponent* root = GetRoot();
  // An empty name is refused here, since it would otherwise match a root that has no name yet.
  if (!root || Name.empty()) return nullptr;
  if (cmp::SameText(root->GetName(), Name)) return root;
  return root->FindComponent(Name);
}

}  // namespace dsgn
