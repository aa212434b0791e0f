// SPDX-License-Identifier: MIT
#include "platform/designer/FormDocument.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "platform/components/Collections.h"
#include "platform/components/FormReader.h"
#include "platform/components/FormWriter.h"
#include "platform/components/StringList.h"
#include "platform/components/TextUtils.h"
#include "platform/designer/Registry.h"

namespace dsgn {

using json = nlohmann::ordered_json;

namespace {

// Builds the place part of an error message. File "a.frm", component "Edit1" and property "Text"
// give "a.frm: component Edit1, property Text"; without a component the property follows the file
// directly, as "a.frm: property Text".
std::string Where(const std::string& file, const std::string& comp, const std::string& prop) {
  std::string s = file.empty() ? std::string("form") : file;
  if (!comp.empty()) s += ": component " + comp;
  if (!prop.empty()) s += (comp.empty() ? ": property " : ", property ") + prop;
  return s;
}

// Puts every property back to its declared default, so a snapshot can be read over it.
void ResetToDefaults(cmp::TObject& obj) {
  for (const cmp::TPropInfo& p : obj.ClassInfo().Properties) {
    switch (p.Kind) {
      case cmp::TPropKind::Nested:
        if (auto* o = std::get<cmp::TObject*>(p.Get(obj))) ResetToDefaults(*o);
        break;
      case cmp::TPropKind::Collection:
        if (auto* c = dynamic_cast<cmp::TCollection*>(std::get<cmp::TObject*>(p.Get(obj))))
          c->Clear();
        break;
      case cmp::TPropKind::Strings:
        if (auto* l = dynamic_cast<cmp::TStringList*>(std::get<cmp::TObject*>(p.Get(obj))))
          l->Clear();
        break;
      case cmp::TPropKind::Event:
        if (auto* pers = dynamic_cast<cmp::TPersistent*>(&obj))
          pers->SetEventHandlerName(p.Name, "");
        break;
      case cmp::TPropKind::ComponentRef:
        if (p.Set) p.Set(obj, cmp::TValue(static_cast<cmp::TObject*>(nullptr)));
        break;
      default:
        if (p.Set && !std::holds_alternative<std::monostate>(p.Default) && p.IsStored(obj))
          p.Set(obj, p.Default);
        break;
    }
  }
}

// The original file's key for a property, matched ignoring case as the reader does.
json::iterator FindKey(json& props, const std::string& name) {
  for (auto it = props.begin(); it != props.end(); ++it)
    if (cmp::SameText(it.key(), name)) return it;
  return props.end();
}

// The file's indent width.
unsigned IndentOf(const std::string& original) {
  unsigned indent = 1;
  size_t nl = original.find('\n');
  if (nl != std::string::npos) {
    size_t i = nl + 1;
    while (i < original.size() && original[i] == ' ') ++i;
    if (i > nl + 1) indent = static_cast<unsigned>(i - nl - 1);
  }
  return indent;
}

}  // namespace

// The base class is initialized before the members, so Where reads the three strings before they
// are moved from.
EDesignError::EDesignError(std::string File, std::string Component, std::string Property,
                           const std::string& What)
    : cmp::Exception(Where(File, Component, Property) + ": " + What),
      FFile(std::move(File)),
      FComponent(std::move(Component)),
      FProperty(std::move(Property)) {}

cmp::TComponent* DesignParent(const cmp::TComponent* Component, const cmp::TComponent* Root) {
  return const_cast<cmp::TComponent*>(cmp::PlacedIn(*Component, *Root));
}

// What the file says about one component, kept by id in FOrigins. Deleting a component leaves its
// origin there, so that a Restore bringing the same id back can write to the original node again.
// Rebase replaces the whole set with origins for the live tree.
struct TFormDocument::TOrigin {
  json Node;                  // the file's node, its "components" left empty
  std::vector<int> Children;  // the file's order of the components placed in it
  json BaseProps;             // the canonical values when the file was read or saved
};

// The run time's reader, at design time: components are made in designing state, events keep
// their handler names, no field is bound and only the base's Loaded runs. Open reads the file;
// Restore reads a snapshot, whose nodes carry the ids of the components they stand for.
class TFormDocument::TReader : public cmp::TFormReader {
 public:
  TReader(TFormDocument& doc, bool snapshot)
      : TFormReader(*doc.FRoot), FDoc(doc), FSnapshot(snapshot) {}

 protected:
  void RaiseError(const cmp::TFormPlace& At, const std::string& What) override {
    throw EDesignError(FDoc.FFileName, At.Component, At.Property, What);
  }
  // The root stands for the file's class, which no package may know.
  void CheckRootClass(const std::string&) override {}
  bool TakesKey(std::string_view Key) const override { return FSnapshot && Key == "id"; }
  cmp::TComponent* CreateComponent(const cmp::TClassInfo& Cls) override {
    cmp::TComponent* c = Cls.CreateComponent(nullptr);
    c->SetDesigning(true);
    return c;
  }
  std::string UnknownClassHint() const override { return " (is its package loaded?)"; }

  void ComponentCreated(cmp::TComponent& Comp, const json& Node, cmp::TComponent* Parent) override {
    int id = 0;
    if (Parent) {
      id = FDoc.FNextId++;
      if (FSnapshot) {
        auto it = Node.find("id");
        if (it != Node.end() && it->is_number_integer()) id = it->get<int>();
        FDoc.FNextId = std::max(FDoc.FNextId, id + 1);
      }
      FDoc.SetId(&Comp, id);
    }
    if (FSnapshot) return;
    auto origin = std::make_shared<TOrigin>();
    FNodes.emplace_back(origin.get(), &Node);
    FDoc.FOrigins[id] = origin;
    if (Parent) FDoc.FOrigins[FDoc.IdOf(Parent)]->Children.push_back(id);
  }

 public:
  // Once the file is read: each origin takes its node's keys out of the parsed file, which
  // is not used after; the components inside stay for the nodes below. Moved, not copied: a
  // copy would double what reading a form costs.
  void TakeNodes() {
    for (auto& [origin, node] : FNodes) {
      json& from = const_cast<json&>(*node);
      origin->Node = json::object();
      for (auto it = from.begin(); it != from.end(); ++it)
        origin->Node[it.key()] = it.key() == "components" ? json::array() : std::move(it.value());
    }
    FNodes.clear();
  }

 protected:

  void ReadEvent(cmp::TObject& Obj, const cmp::TPropInfo& Prop, const std::string& Handler,
                 const cmp::TFormPlace& At) override {
    if (!Handler.empty() && !cmp::IsValidIdent(Handler))
      Fail(At, "\"" + Handler + "\" is not a handler name");
    auto* pers = dynamic_cast<cmp::TPersistent*>(&Obj);
    if (!pers) Fail(At, "events need a persistent object");
    pers->SetEventHandlerName(Prop.Name, Handler);
  }
  void BindFields() override {}
  // Components of the form keep their design-time values as read: no data set opens.
  void Loaded(cmp::TComponent& Comp) override { Comp.cmp::TComponent::Loaded(); }

 private:
  TFormDocument& FDoc;
  bool FSnapshot;
  std::vector<std::pair<TOrigin*, const json*>> FNodes;  // into the document being read
};

// The run time's writer, keeping the file: what did not change since the file was read keeps
// its place and spelling (an explicit default too); events are written by handler name.
class TFormDocument::TWriter : public cmp::TFormWriter {
 public:
  explicit TWriter(const TFormDocument& doc) : TFormWriter(*doc.FRoot), FDoc(doc) {}

 protected:
  std::vector<cmp::TComponent*> Children(const cmp::TComponent& Parent) const override {
    return FDoc.InFileOrder(&Parent, Placed(&Parent));
  }
  std::string EventName(const cmp::TObject& Obj, const cmp::TPropInfo& Prop) const override {
    auto* pers = dynamic_cast<const cmp::TPersistent*>(&Obj);
    return pers ? pers->EventHandlerName(Prop.Name) : std::string();
  }
  json Node(const cmp::TComponent& c) const override;
  void PutChildren(json& Node, const cmp::TComponent& Comp, json Kids) const override {
    auto origin = FDoc.FOrigins.find(FDoc.IdOf(&Comp));
    if (!Kids.empty())
      Node["components"] = std::move(Kids);
    else if (Node.contains("components") && origin != FDoc.FOrigins.end() &&
             !origin->second->Children.empty())
      Node.erase("components");
  }

  const TFormDocument& FDoc;
};

// The whole design state, every key written, with each component's id.
class TFormDocument::TSnapshotWriter : public TFormDocument::TWriter {
 public:
  using TWriter::TWriter;

 protected:
  json Node(const cmp::TComponent& c) const override {
    json node;
    node["class"] = c.ClassName();
    node["name"] = c.GetName();
    if (&c != &Root()) node["id"] = FDoc.IdOf(&c);
    node["properties"] = Properties(c);
    return node;
  }
  void PutChildren(json& Node, const cmp::TComponent&, json Kids) const override {
    Node["components"] = std::move(Kids);
  }
};

TFormDocument::TFormDocument() = default;

// The root owns the components of the form, so deleting it frees them as well.
TFormDocument::~TFormDocument() { delete FRoot; }

// Binary mode keeps the line breaks exactly as they are in the file, which Write needs to return
// an unchanged document byte for byte.
std::unique_ptr<TFormDocument> TFormDocument::Open(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw EDesignError(Path, "", "", "cannot open the file");
  std::stringstream ss;
  ss << in.rdbuf();
  return FromText(ss.str(), Path);
}

std::unique_ptr<TFormDocument> TFormDocument::FromText(const std::string& Text,
                                                       const std::string& FileName) {
  std::unique_ptr<TFormDocument> doc(new TFormDocument());
  doc->FFileName = FileName;
  json j;
  try {
    j = cmp::ParseFormText(Text);
  } catch (const cmp::EReadError& e) {
    throw EDesignError(FileName, "", "", std::string("not a form file: ") + e.what());
  }
  if (!j.is_object() || !j.contains("class") || !j["class"].is_string())
    throw EDesignError(FileName, "", "", "not a form file: no form class named");
  doc->FFormClass = j["class"].get<std::string>();
  auto named = j.find("name");
  std::string label = named != j.end() && named->is_string() && !named->empty()
                          ? named->get<std::string>()
                          : doc->FFormClass;
  const cmp::TClassInfo* cls = FormClassFor(doc->FFormClass);
  if (!cls || !cls->CreateComponent)
    throw EDesignError(
        FileName, label, "",
        "no form class is registered for " + doc->FFormClass + " (is its package loaded?)");
  doc->FRoot = cls->CreateComponent(nullptr);
  doc->FRoot->SetDesigning(true);
  try {
    TReader reader(*doc, false);
    reader.Read(j);
    reader.TakeNodes();
  } catch (...) {
    delete doc->FRoot;
    doc->FRoot = nullptr;
    throw;
  }
  doc->FSavedText = Text;
  TWriter values(*doc);
  for (auto& [id, origin] : doc->FOrigins) {
    const cmp::TComponent* c = id == 0 ? doc->FRoot : doc->FById.at(id);
    origin->BaseProps = values.Properties(*c);
  }
  doc->FSavedCanonical = doc->WriteLike(Text) == Text;
  return doc;
}

// Returns -1 for a component that is not in the document. No origin is kept under that id, so a
// lookup with it finds none.
int TFormDocument::IdOf(const cmp::TComponent* c) const {
  if (c == FRoot) return 0;
  auto it = FIds.find(c);
  return it == FIds.end() ? -1 : it->second;
}

void TFormDocument::SetId(cmp::TComponent* c, int Id) {
  FIds[c] = Id;
  FById[Id] = c;
}

std::vector<cmp::TComponent*> TFormDocument::InFileOrder(
    const cmp::TComponent* Parent, const std::vector<cmp::TComponent*>& Kids) const {
  auto origin = FOrigins.find(IdOf(Parent));
  if (origin == FOrigins.end() || origin->second->Children.empty()) return Kids;
  std::unordered_map<const cmp::TComponent*, bool> taken;  // placed here: already ordered?
  for (cmp::TComponent* c : Kids) taken.emplace(c, false);
  std::vector<cmp::TComponent*> ordered;
  ordered.reserve(Kids.size());
  for (int id : origin->second->Children) {
    auto c = FById.find(id);
    if (c == FById.end()) continue;
    auto t = taken.find(c->second);
    if (t == taken.end() || t->second) continue;
    t->second = true;
    ordered.push_back(c->second);
  }
  for (cmp::TComponent* c : Kids)
    if (!taken[c]) ordered.push_back(c);
  return ordered;
}

const cmp::TFormWriter& TFormDocument::Index() const {
  if (!FIndex) FIndex = std::make_unique<cmp::TFormWriter>(*FRoot);
  return *FIndex;
}

cmp::TComponent* TFormDocument::ById(int Id) const {
  if (Id == 0) return FRoot;
  auto it = FById.find(Id);
  return it == FById.end() ? nullptr : it->second;
}

std::vector<cmp::TComponent*> TFormDocument::ChildrenOf(const cmp::TComponent* Parent) const {
  return InFileOrder(Parent, Index().Placed(Parent));
}

namespace {

void MergeObject(json& props, const json& now, const json& base);

// A list (a collection's items, a string list) changed since the file was read: the items
// before and after the changed run are the file's own, and an item changed in place is merged
// as an object is, so the other items keep their keys in the file's order.
void MergeArray(json& file, const json& now, const json& base) {
  if (file.size() != base.size()) {
    file = now;
    return;
  }
  size_t pre = 0;
  while (pre < now.size() && pre < base.size() && now[pre] == base[pre]) ++pre;
  size_t suf = 0;
  while (suf < now.size() - pre && suf < base.size() - pre &&
         now[now.size() - 1 - suf] == base[base.size() - 1 - suf])
    ++suf;
  json out = json::array();
  for (size_t i = 0; i < pre; ++i) out.push_back(std::move(file[i]));
  for (size_t i = pre; i < now.size() - suf; ++i) {
    size_t b = i;  // the item that was in this place
    if (b < base.size() - suf && file[b].is_object() && now[i].is_object() &&
        base[b].is_object()) {
      json item = std::move(file[b]);
      MergeObject(item, now[i], base[b]);
      out.push_back(std::move(item));
    } else {
      out.push_back(now[i]);
    }
  }
  for (size_t i = base.size() - suf; i < base.size(); ++i) out.push_back(std::move(file[i]));
  file = std::move(out);
}

// Writes what changed since the file was read into the file's own object: a value that is the
// same keeps the file's key and spelling (also an explicit default); objects stored inside
// (a font) and lists are merged the same way.
void MergeObject(json& props, const json& now, const json& base) {
  std::vector<std::string> keys;
  for (auto it = base.begin(); it != base.end(); ++it) keys.push_back(it.key());
  for (auto it = now.begin(); it != now.end(); ++it)
    if (!base.contains(it.key())) keys.push_back(it.key());
  for (const std::string& k : keys) {
    auto n = now.find(k);
    auto b = base.find(k);
    bool inNow = n != now.end(), inBase = b != base.end();
    if (inNow == inBase && (!inNow || *n == *b)) continue;
    auto o = FindKey(props, k);
    if (inNow) {
      if (o != props.end() && o->is_object() && n->is_object())
        MergeObject(*o, *n, inBase && b->is_object() ? *b : json::object());
      else if (o != props.end() && o->is_array() && n->is_array() && inBase && b->is_array())
        MergeArray(*o, *n, *b);
      else if (o != props.end())
        *o = *n;
      else
        props[k] = *n;
    } else if (o != props.end()) {
      bool emptied = false;
      if (o->is_object() && inBase && b->is_object() && !o->empty()) {
        MergeObject(*o, json::object(), *b);  // every value back to its default
        emptied = o->empty();
      }
      if (!o->is_object() || emptied) props.erase(o);
    }
  }
}

// Removes "properties" when the merge took out its last entry, but keeps an object that was
// already empty in the file, and adds a new one only if there is something to put in it.
void MergeProps(json& node, const json& now, const json& base) {
  bool had = node.contains("properties");
  json props = had ? node["properties"] : json::object();
  bool hadSome = !props.empty();
  MergeObject(props, now, base);
  if (props.empty() && hadSome)
    node.erase("properties");
  else if (had || !props.empty())
    node["properties"] = std::move(props);
}

}  // namespace

json TFormDocument::TWriter::Node(const cmp::TComponent& c) const {
  auto origin = FDoc.FOrigins.find(FDoc.IdOf(&c));
  if (origin == FDoc.FOrigins.end()) return TFormWriter::Node(c);
  json node = origin->second->Node;
  std::string fileName = node.value("name", std::string());
  if (fileName != c.GetName()) {
    if (c.GetName().empty())
      node.erase("name");
    else
      node["name"] = c.GetName();
  }
  MergeProps(node, Properties(c), origin->second->BaseProps);
  return node;
}

std::string TFormDocument::WriteLike(const std::string& Original) const {
  // The file's indent width and its final line break.
  std::string out = TWriter(*this).WriteText(IndentOf(Original));
  if (Original.empty() || Original.back() == '\n') out += '\n';
  return out;
}

std::string TFormDocument::Write() const {
  std::string text = WriteLike(FSavedText);
  if (FSavedText.empty() || text == FSavedText) return text;
  // A saved text this writer wrote differs from it only where the document changed.
  if (FSavedCanonical) return text;
  // An unchanged document is the saved text itself, whatever its layout.
  json saved = json::parse(FSavedText, nullptr, false);
  if (!saved.is_discarded() && saved == TWriter(*this).Write()) return FSavedText;
  return text;
}

// The text is built before the file is opened, because opening truncates it; an exception from
// Write thus leaves the old contents in place. The file name and the base for comparison change
// only after the write has succeeded.
void TFormDocument::SaveToFile(const std::string& Path) {
  std::string path = Path.empty() ? FFileName : Path;
  std::string text = Write();
  struct stat st {};
  // Refuses when no write bit is set for owner, group or others: 0444 & 0222 is 0, while 0644 &
  // 0222 is 0200 and goes on. If stat fails, as for a new file, the open below decides.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0)
    throw EDesignError(path, "", "", "the file is read-only; the changes are not saved");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw EDesignError(path, "", "", "cannot write the file; the changes are not saved");
    out << text;
    // Closing flushes the buffer, so a write error that shows up only then, such as a full disk,
    // is caught by the check after it.
    out.close();
    if (!out) throw EDesignError(path, "", "", "writing the file failed");
  }
  FFileName = path;
  Rebase(text);
}

// After a save the saved text is the new file: every component's node and values come from it.
void TFormDocument::Rebase(const std::string& SavedText) {
  json doc = cmp::ParseFormText(SavedText);
  TWriter placed(*this);
  std::unordered_map<int, std::shared_ptr<TOrigin>> origins;
  // The saved file nests no deeper than a form file may, so neither does this walk.
  std::function<void(const cmp::TComponent*, const json&)> walk = [&](const cmp::TComponent* c,
                                                                      const json& node) {
    auto o = std::make_shared<TOrigin>();
    o->Node = json::object();
    for (auto it = node.begin(); it != node.end(); ++it)
      o->Node[it.key()] = it.key() == "components" ? json::array() : it.value();
    o->BaseProps = placed.Properties(*c);
    std::vector<cmp::TComponent*> kids = InFileOrder(c, placed.Placed(c));
    auto arr = node.find("components");
    for (size_t i = 0; i < kids.size(); ++i) {
      o->Children.push_back(IdOf(kids[i]));
      if (arr != node.end() && i < arr->size()) walk(kids[i], (*arr)[i]);
    }
    origins[IdOf(c)] = o;
  };
  walk(FRoot, doc);
  FOrigins = std::move(origins);
  FSavedText = SavedText;
  FSavedCanonical = WriteLike(SavedText) == SavedText;
}

cmp::TComponent* TFormDocument::AddComponent(const cmp::TClassInfo& Cls, cmp::TComponent* Parent) {
  if (!Cls.CreateComponent) throw cmp::Exception("Class " + Cls.Name + " cannot be created");
  cmp::TComponent* comp = Cls.CreateComponent(nullptr);
  comp->SetDesigning(true);
  std::string base = Cls.Name.size() > 1 && Cls.Name[0] == 'T' ? Cls.Name.substr(1) : Cls.Name;
  for (int n = 1;; ++n) {
    std::string name = base + std::to_string(n);
    if (!FRoot->FindComponent(name) && !cmp::SameText(FRoot->GetName(), name)) {
      comp->SetName(name);
      break;
    }
  }
  FRoot->InsertComponent(comp);
  Invalidate();
  if (Parent && Parent != FRoot) {
    try {
      comp->SetParentComponent(Parent);
    } catch (const cmp::Exception&) {
      comp->SetParentComponent(nullptr);  // not a container: the control goes on the form
    }
  }
  SetId(comp, FNextId++);
  return comp;
}

void TFormDocument::DeleteComponent(cmp::TComponent* Component) {
  if (!Component || Component == FRoot) return;
  Invalidate();
  // Everything placed in it, found with one index, freed innermost last-made first.
  std::vector<cmp::TComponent*> doomed{Component};
  {
    cmp::TFormWriter placed(*FRoot);
    for (size_t i = 0; i < doomed.size(); ++i)
      for (cmp::TComponent* k : placed.Placed(doomed[i])) doomed.push_back(k);
  }
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    auto id = FIds.find(*it);
    if (id != FIds.end()) {
      FById.erase(id->second);
      FIds.erase(id);
    }
    delete *it;
  }
}

std::string TFormDocument::Snapshot() const { return TSnapshotWriter(*this).Write().dump(); }

void TFormDocument::Restore(const std::string& Snapshot) {
  json j = cmp::ParseFormText(Snapshot);
  Invalidate();
  while (FRoot->ComponentCount() > 0) delete FRoot->Components(FRoot->ComponentCount() - 1);
  FIds.clear();
  FById.clear();
  ResetToDefaults(*FRoot);
  FRoot->SetName(j.value("name", std::string()));
  TReader(*this, true).Read(j);
}

std::vector<TFormDocument::TState> TFormDocument::States() const {
  std::vector<cmp::TComponent*> all{FRoot};
  for (int i = 0; i < FRoot->ComponentCount(); ++i) all.push_back(FRoot->Components(i));
  return StatesOf(all);
}

std::vector<TFormDocument::TState> TFormDocument::StatesOf(
    const std::vector<cmp::TComponent*>& Components) const {
  TWriter w(*this);
  std::vector<TState> out;
  out.reserve(Components.size());
  for (const cmp::TComponent* c : Components) {
    TState st;
    st.Id = IdOf(c);
    if (st.Id < 0) continue;
    st.Class = c == FRoot ? FFormClass : c->ClassName();
    st.Name = c->GetName();
    st.Parent = c == FRoot ? -1 : IdOf(DesignParent(c, FRoot));
    st.Props = w.Properties(*c).dump();
    out.push_back(std::move(st));
  }
  return out;
}

void TFormDocument::ApplyStates(const std::vector<TState>& Put, const std::vector<int>& Remove) {
  Invalidate();
  for (int id : Remove)
    if (cmp::TComponent* c = ById(id); c && c != FRoot) DeleteComponent(c);
  // Every component first exists and has its name, so references between them resolve.
  std::vector<cmp::TComponent*> put;
  put.reserve(Put.size());
  for (const TState& st : Put) {
    cmp::TComponent* c = ById(st.Id);
    if (!c) {
      const cmp::TClassInfo* cls = cmp::FindClass(st.Class);
      if (!cls || !cls->CreateComponent)
        throw EDesignError(FFileName, st.Name, "", "class " + st.Class + " is not registered");
      c = cls->CreateComponent(nullptr);
      c->SetDesigning(true);
      FRoot->InsertComponent(c);
      SetId(c, st.Id);
      FNextId = std::max(FNextId, st.Id + 1);
    }
    if (c->GetName() != st.Name) c->SetName(st.Name);
    put.push_back(c);
  }
  for (size_t i = 0; i < Put.size(); ++i) {
    if (put[i] == FRoot) continue;
    cmp::TComponent* parent = ById(Put[i].Parent);
    put[i]->SetParentComponent(parent && parent != FRoot ? parent : nullptr);
  }
  // Read as a file is: in the loading state, so a data set's Active waits and, at design
  // time, never opens.
  for (cmp::TComponent* c : put) c->BeginLoading();
  struct TLoaded {
    std::vector<cmp::TComponent*>& c;
    ~TLoaded() {
      for (cmp::TComponent* k : c) k->cmp::TComponent::Loaded();
    }
  } loaded{put};
  TReader reader(*this, true);
  for (size_t i = 0; i < Put.size(); ++i) {
    ResetToDefaults(*put[i]);
    json props = json::parse(Put[i].Props, nullptr, false);
    if (props.is_discarded()) throw EDesignError(FFileName, Put[i].Name, "", "unreadable state");
    reader.ReadProperties(*put[i], props, Put[i].Name.empty() ? Put[i].Class : Put[i].Name);
  }
  Invalidate();
}

}  // namespace dsgn
