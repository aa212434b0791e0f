// SPDX-License-Identifier: MIT
#include "platform/components/FormFile.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/components/FormReader.h"
#include "platform/components/FormWriter.h"
#include "platform/components/Resources.h"

namespace cmp {

void ReadComponent(TComponent& Root, std::string_view Text) {
  TFormReader(Root).Read(ParseFormText(Text));
}

void ReadComponentResource(TComponent& Root, std::string_view ResourceName) {
  auto res = FindResource(ResourceName);
  if (!res) throw EReadError("Resource " + std::string(ResourceName) + " not found");
  ReadComponent(Root, *res);
}

void ReadComponentFile(TComponent& Root, const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw EReadError("Cannot open form file " + Path);
  std::stringstream ss;
  ss << in.rdbuf();
  ReadComponent(Root, ss.str());
}

TComponent* CreateComponentFromText(std::string_view Text, TComponent* Owner) {
  TFormNode doc = ParseFormText(Text);
  auto it = doc.is_object() ? doc.find("class") : doc.end();
  std::string cls = it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  const TClassInfo* info = FindClass(cls);
  if (!info || !info->CreateComponent)
    throw EReadError("Error reading form file: class " + (cls.empty() ? "(none)" : cls) +
                     " not found");
  TComponent* root = info->CreateComponent(Owner);
  try {
    TFormReader(*root).Read(doc);
  } catch (...) {
    delete root;
    throw;
  }
  return root;
}

std::string WriteComponent(const TComponent& Root) { return TFormWriter(Root).WriteText(2); }

}  // namespace cmp
