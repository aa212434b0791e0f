// SPDX-License-Identifier: MIT
#include "platform/designer/Designer.h"

#include "platform/components/TextUtils.h"

namespace dsgn {

bool IDesigner::EditLines(const std::string&, std::vector<std::string>&) { return false; }
void IDesigner::ShowProperty(const std::string&) {}

std::vector<cmp::TComponent*> IDesigner::GetComponents(const cmp::TClassInfo& Cls) const {
  std::vector<cmp::TComponent*> out;
  cmp::TComponent* root = GetRoot();
  if (!root) return out;
  if (root->InheritsFrom(Cls)) out.push_back(root);
  for (int i = 0; i < root->ComponentCount(); ++i)
    if (root->Components(i)->InheritsFrom(Cls)) out.push_back(root->Components(i));
  return out;
}

cmp::TComponent* IDesigner::GetComponent(std::string_view Name) const {
  cmp::TComponent* root = GetRoot();
  if (!root || Name.empty()) return nullptr;
  if (cmp::SameText(root->GetName(), Name)) return root;
  return root->FindComponent(Name);
}

}  // namespace dsgn
