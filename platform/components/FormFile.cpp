// SPDX-License-Identifier: MIT
#include "platform/components/FormFile.h"

#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/components/FormReader.h"
#include "platform/components/FormWriter.h"
#include "platform/components/Mutex.h"
#include "platform/components/Resources.h"

namespace cmp {

void ReadComponent(TComponent& Root, std::string_view Text) {
  TFormReader(Root).Read(ParseFormText(Text));
}

namespace {

// A resource's form text parsed once: a web form is read from it for every new session, and
// parsing is a third of that. Kept by the text's place, checked against a copy of the text,
// so a resource registered again (or changed in place) is parsed afresh.
struct TParsedResource {
  std::string Text;
  std::shared_ptr<const TFormNode> Doc;
};

struct TParsedStore {
  TMutex Mu;
  std::map<std::pair<const char*, size_t>, TParsedResource> ByPlace CMP_GUARDED_BY(Mu);
};

std::shared_ptr<const TFormNode> ParsedResource(std::string_view Text) {
  static TParsedStore store;
  const std::pair<const char*, size_t> place{Text.data(), Text.size()};
  {
    TMutexLock lock(store.Mu);
    auto it = store.ByPlace.find(place);
    if (it != store.ByPlace.end() && it->second.Text == Text) return it->second.Doc;
  }
  auto doc = std::make_shared<const TFormNode>(ParseFormText(Text));  // raises for bad text
  TMutexLock lock(store.Mu);
  store.ByPlace[place] = {std::string(Text), doc};
  return doc;
}

}  // namespace

void ReadComponentResource(TComponent& Root, std::string_view ResourceName) {
  auto res = FindResource(ResourceName);
  if (!res) throw EReadError("Resource " + std::string(ResourceName) + " not found");
  TFormReader(Root).Read(*ParsedResource(*res));
}

void ReadComponentFile(TComponent& Root, const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw EReadError("Cannot open form file " + Path);
  std::stringstream ss;
  ss << in.rdbuf();
  // The temporary string lives until the call returns, so the view of it stays valid.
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
