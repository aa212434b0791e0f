/*
 * Holds a form as a live component tree together with the JSON it came from, and writes it back so
 * that only edited values differ from the file. Loading parses the text, lets TReader build the
 * components, resolves references by name in a second pass, and then records for each node a
 * TOrigin: the node, its child order and its values at that time. Write compares present values
 * with that record and patches a copy of the node. Integer ids join the two sides: FIds maps a
 * component to its id, FOrigins maps the id to its origin, and the root is 0. Snapshot and Restore
 * carry these ids, so a recreated component finds its origin again. A successful save makes the
 * written text the new basis for comparison.
 */
#include "platform/designer/FormDocument.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/components/Collections.h"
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

std::string Label(const cmp::TComponent& c) {
  return c.GetName().empty() ? c.ClassName() : c.GetName();
}

// Stored values that differ from their defaults, in declared order; events by handler name.
json CanonicalProps(const cmp::TObject& obj);

// Returns false when the property has nothing to write; the caller must then ignore out, which the
// Nested case may have set to an empty object.
bool CanonicalValue(const cmp::TObject& obj, const cmp::TPropInfo& p, json& out) {
  if (!p.IsStored(obj)) return false;
  switch (p.Kind) {
    case cmp::TPropKind::Text:
    case cmp::TPropKind::Integer:
    case cmp::TPropKind::Boolean:
    case cmp::TPropKind::Float:
    case cmp::TPropKind::Enumeration: {
      // A property without a setter is left out because the reader would refuse it when loading
      // the result.
      if (!p.Set || p.IsDefault(obj)) return false;
      cmp::TValue v = p.Get(obj);
      if (auto* s = std::get_if<std::string>(&v)) {
        out = *s;
      } else if (auto* b = std::get_if<bool>(&v)) {
        out = *b;
      } else if (auto* d = std::get_if<double>(&v)) {
        out = *d;
      } else {
        // An ordinal that has a name is written as that name, any other as the plain number. With
        // three names, 1 becomes the second name and 7 stays 7; the reader accepts both forms.
        int64_t i = std::get<int64_t>(v);
        if (p.Kind == cmp::TPropKind::Enumeration && i >= 0 &&
            i < static_cast<int64_t>(p.EnumNames.size()))
          out = p.EnumNames[static_cast<size_t>(i)];
        else
          out = i;
      }
      return true;
    }
    case cmp::TPropKind::Nested: {
      // No setter is required here: the reader fills the object that the owner already holds
      // instead of assigning another one.
      cmp::TObject* nested = std::get<cmp::TObject*>(p.Get(obj));
      if (!nested) return false;
      out = CanonicalProps(*nested);
      return !out.empty();
    }
    case cmp::TPropKind::ComponentRef: {
      auto* c = dynamic_cast<cmp::TComponent*>(std::get<cmp::TObject*>(p.Get(obj)));
      // References are stored by name, so one to an unnamed component cannot be expressed and is
      // omitted.
      if (!p.Set || !c || c->GetName().empty()) return false;
      out = c->GetName();
      return true;
    }
    case cmp::TPropKind::Collection: {
      auto* coll = dynamic_cast<cmp::TCollection*>(std::get<cmp::TObject*>(p.Get(obj)));
      if (!coll || coll->Count() == 0) return false;
      out = json::array();
      // An item with only default values is still pushed as an empty object; dropping it would
      // change the count and shift the items after it.
      for (int i = 0; i < coll->Count(); ++i) out.push_back(CanonicalProps(*coll->Items(i)));
      return true;
    }
    case cmp::TPropKind::Strings: {
      auto* list = dynamic_cast<cmp::TStringList*>(std::get<cmp::TObject*>(p.Get(obj)));
      if (!list || list->Count() == 0) return false;
      out = list->Items();
      return true;
    }
    case cmp::TPropKind::Event: {
      auto* pers = dynamic_cast<const cmp::TPersistent*>(&obj);
      std::string h = pers ? pers->EventHandlerName(p.Name) : std::string();
      if (h.empty()) return false;
      out = h;
      return true;
    }
  }
  return false;
}

json CanonicalProps(const cmp::TObject& obj) {
  json j = json::object();
  // The ordered json type keeps keys in the order they are inserted, which is what carries the
  // declared order into the output.
  for (const cmp::TPropInfo& p : obj.ClassInfo().Properties) {
    json v;
    if (CanonicalValue(obj, p, v)) j[p.Name] = std::move(v);
  }
  return j;
}

// Puts every property back to its declared default, so a snapshot can be read over it.
void ResetToDefaults(cmp::TObject& obj) {
  // Objects held inside are reset in place and recursively, while collections and string lists are
  // emptied.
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
      default:
        // Leaves alone a property that has no setter, has no declared default, or is not stored in
        // the object's present state.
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

// Takes the indent from the line after the first line break only. For a text starting "{", a break
// and two spaces, nl is 1 and i stops at 4, so the indent is 4 - 1 - 1 = 2. A text without a
// break, or whose second line has no leading spaces, gets an indent of 1.
std::string DumpLike(const json& doc, const std::string& original) {
  // Keep the file's indent width and its final line break.
  int indent = 1;
  size_t nl = original.find('\n');
  if (nl != std::string::npos) {
    size_t i = nl + 1;
    while (i < original.size() && original[i] == ' ') ++i;
    if (i > nl + 1) indent = static_cast<int>(i - nl - 1);
  }
  std::string out = doc.dump(indent);
  if (!original.empty() && original.back() == '\n') out += '\n';
  return out;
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

// Gives the component under which this one appears in the document. A component with no parent, or
// whose parent is not owned by the root, counts as placed on the form itself, so it still has a
// place in the written tree.
cmp::TComponent* DesignParent(const cmp::TComponent* Component, const cmp::TComponent* Root) {
  cmp::TComponent* p = Component->GetParentComponent();
  if (!p || p == Root || p->Owner() != Root) return const_cast<cmp::TComponent*>(Root);
  return p;
}

// What the file says about one component, kept by id in FOrigins. Deleting a component leaves its
// origin there, so that a Restore bringing the same id back can write to the original node again.
// Rebase replaces the whole set with origins for the live tree.
struct TFormDocument::TOrigin {
  json Node;                  // the file's node, its "components" left empty
  std::vector<int> Children;  // the file's order of the components placed in it
  json BaseProps;             // the canonical values when the file was read or saved
};

// Reads file nodes into components. Open reads the file; Restore reads a snapshot, whose nodes
// carry the ids of the components they stand for.
class TFormDocument::TReader {
 public:
  // With snapshot set, "id" is an accepted key and no origins are recorded; the existing ones
  // still describe the file.
  TReader(TFormDocument& doc, bool snapshot) : FDoc(doc), FSnapshot(snapshot) {}

  // References are resolved only after the whole tree has been read, because a component may refer
  // to one that comes later in the file. The root is tried after the components it owns, so a
  // reference may also name the form.
  void ReadRoot(const json& j) {
    ReadBody(*FDoc.FRoot, j, 0);
    for (const Fixup& f : FFixups) {
      cmp::TComponent* target = FDoc.FRoot->FindComponent(f.name);
      if (!target && cmp::SameText(FDoc.FRoot->GetName(), f.name)) target = FDoc.FRoot;
      if (!target) Fail(f.comp, f.path, "component " + f.name + " not found");
      Set(*f.obj, *f.prop, cmp::TValue(static_cast<cmp::TObject*>(target)), f.comp, f.path);
    }
  }

  // In creation order, a parent before its children. The caller runs Loaded on them once ReadRoot
  // has returned, to end the loading state begun in ReadChild.
  std::vector<cmp::TComponent*> created;

 private:
  // A reference waiting for its target. obj and prop are plain pointers, so the object that holds
  // the property must stay alive until ReadRoot has gone through the list.
  struct Fixup {
    cmp::TObject* obj;
    const cmp::TPropInfo* prop;
    std::string name, comp, path;
  };

  [[noreturn]] void Fail(const std::string& comp, const std::string& prop,
                         const std::string& what) const {
    throw EDesignError(FDoc.FFileName, comp, prop, what);
  }

  // Runs code of the component classes and turns its exceptions into an EDesignError that names
  // the place. An EDesignError passes through unchanged, so the more exact place given deeper down
  // is kept.
  template <class F>
  void Guard(const std::string& comp, const std::string& prop, F f) const {
    try {
      f();
    } catch (const EDesignError&) {
      throw;
    } catch (const std::exception& e) {
      Fail(comp, prop, e.what());
    }
  }

  // A missing key gives an empty string; only a value of another type is an error.
  std::string Text(const json& j, const char* key, const std::string& comp) const {
    auto it = j.find(key);
    if (it == j.end()) return {};
    if (!it->is_string()) Fail(comp, "", std::string("\"") + key + "\" must be a text");
    return it->get<std::string>();
  }

  // Reads what follows creation: properties first, then children. Class and name are accepted as
  // keys but not applied here, since ReadChild, FromText and Restore have dealt with them already.
  void ReadBody(cmp::TComponent& comp, const json& j, int id) {
    std::string label = Label(comp);
    if (!j.is_object()) Fail(label, "", "a component must be an object");
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& k = it.key();
      if (k != "class" && k != "name" && k != "properties" && k != "components" &&
          !(FSnapshot && k == "id"))
        Fail(label, "", "unknown key \"" + k + "\"");
    }
    if (!FSnapshot) {
      auto origin = std::make_shared<TOrigin>();
      origin->Node = j;
      // Emptied, not erased: the key keeps its position in the ordered object, so Write can put
      // the children back in the same place.
      if (origin->Node.contains("components")) origin->Node["components"] = json::array();
      FDoc.FOrigins[id] = origin;
    }
    if (auto p = j.find("properties"); p != j.end()) {
      if (!p->is_object()) Fail(label, "", "\"properties\" must be an object");
      ReadProps(comp, *p, label, "");
    }
    if (auto c = j.find("components"); c != j.end()) {
      if (!c->is_array()) Fail(label, "", "\"components\" must be an array");
      for (const json& child : *c) {
        int childId = ReadChild(child, label, &comp);
        if (!FSnapshot) FDoc.FOrigins[id]->Children.push_back(childId);
      }
    }
  }

  // Creates one component and everything below it, and returns its id so that the parent's origin
  // can record the order. The component is marked as designing and loading before any name, parent
  // or property is set.
  int ReadChild(const json& j, const std::string& parentLabel, cmp::TComponent* parent) {
    if (!j.is_object()) Fail(parentLabel, "", "a component must be an object");
    std::string cls = Text(j, "class", parentLabel);
    std::string name = Text(j, "name", parentLabel);
    std::string label = name.empty() ? cls : name;
    const cmp::TClassInfo* info = cmp::FindClass(cls);
    if (!info)
      Fail(label, "",
           "class " + (cls.empty() ? std::string("(none)") : cls) +
               " is not registered (is its package loaded?)");
    if (!info->CreateComponent) Fail(label, "", "class " + cls + " is not a component class");
    cmp::TComponent* comp = nullptr;
    Guard(label, "", [&] { comp = info->CreateComponent(nullptr); });
    created.push_back(comp);
    comp->SetDesigning(true);
    comp->BeginLoading();
    FDoc.FRoot->InsertComponent(comp);  // from here on the form frees it
    Guard(label, "Name", [&] { comp->SetName(name); });
    // A component directly on the form needs no parent set, as DesignParent takes a missing parent
    // to mean the root.
    if (parent != FDoc.FRoot) Guard(label, "", [&] { comp->SetParentComponent(parent); });
    int id = FDoc.FNextId++;
    if (FSnapshot) {
      auto it = j.find("id");
      if (it != j.end() && it->is_number_integer()) id = it->get<int>();
      // Keeps the counter above the ids taken over from a snapshot. With the counter at 5, a node
      // with id 9 first raises it to 6 and then to max(6, 10) = 10; a node with id 2 leaves it at
      // 6.
      FDoc.FNextId = std::max(FDoc.FNextId, id + 1);
    }
    FDoc.FIds[comp] = id;
    ReadBody(*comp, j, id);
    return id;
  }

  // Builds the path for error messages as it descends, such as "Font.Size", or "Columns[0].Width"
  // inside a collection item. An unknown key stops the load instead of being skipped, so a value
  // in the file is not lost silently.
  void ReadProps(cmp::TObject& obj, const json& props, const std::string& comp,
                 const std::string& path) {
    for (auto it = props.begin(); it != props.end(); ++it) {
      std::string ppath = path.empty() ? it.key() : path + "." + it.key();
      const cmp::TPropInfo* p = obj.ClassInfo().FindProperty(it.key());
      if (!p) Fail(comp, ppath, "no such property in class " + obj.ClassName());
      ReadProp(obj, *p, it.value(), comp, ppath);
    }
  }

  void ReadProp(cmp::TObject& obj, const cmp::TPropInfo& p, const json& v, const std::string& comp,
                const std::string& path) {
    // Ends in Fail, which throws, so the code after a failed type check can rely on the json type
    // it converts.
    auto wrong = [&]() { Fail(comp, path, std::string("expected ") + cmp::PropKindName(p.Kind)); };
    switch (p.Kind) {
      case cmp::TPropKind::Text:
        if (!v.is_string()) wrong();
        Set(obj, p, cmp::TValue(v.get<std::string>()), comp, path);
        break;
      case cmp::TPropKind::Integer:
        // A number written as 3.0 is a floating-point value to the parser and is refused here,
        // while a Float property takes both 3 and 3.0.
        if (!v.is_number_integer()) wrong();
        Set(obj, p, cmp::TValue(v.get<int64_t>()), comp, path);
        break;
      case cmp::TPropKind::Boolean:
        if (!v.is_boolean()) wrong();
        Set(obj, p, cmp::TValue(v.get<bool>()), comp, path);
        break;
      case cmp::TPropKind::Float:
        if (!v.is_number()) wrong();
        Set(obj, p, cmp::TValue(v.get<double>()), comp, path);
        break;
      case cmp::TPropKind::Enumeration:
        if (v.is_string()) {
          std::string s = v.get<std::string>();
          // The name is checked before the setter is called, ignoring case, so the message can
          // quote the wrong word.
          bool found = std::any_of(p.EnumNames.begin(), p.EnumNames.end(),
                                   [&](const std::string& n) { return cmp::SameText(n, s); });
          if (!found) Fail(comp, path, "\"" + s + "\" is not a value of the enumeration");
          Set(obj, p, cmp::TValue(s), comp, path);
        } else if (v.is_number_integer()) {
          Set(obj, p, cmp::TValue(v.get<int64_t>()), comp, path);
        } else {
          wrong();
        }
        break;
      case cmp::TPropKind::Nested: {
        if (!v.is_object()) wrong();
        cmp::TObject* nested = std::get<cmp::TObject*>(p.Get(obj));
        if (!nested) Fail(comp, path, "no object to read into");
        ReadProps(*nested, v, comp, path);
        break;
      }
      case cmp::TPropKind::ComponentRef:
        // Null clears the reference at once. A name has to wait in FFixups, since its component
        // may not exist yet.
        if (v.is_null()) {
          Set(obj, p, cmp::TValue(static_cast<cmp::TObject*>(nullptr)), comp, path);
        } else if (v.is_string()) {
          if (!p.Set) Fail(comp, path, "the property is read-only");
          FFixups.push_back({&obj, &p, v.get<std::string>(), comp, path});
        } else {
          wrong();
        }
        break;
      case cmp::TPropKind::Collection: {
        if (!v.is_array()) wrong();
        auto* coll = dynamic_cast<cmp::TCollection*>(std::get<cmp::TObject*>(p.Get(obj)));
        if (!coll) Fail(comp, path, "no collection to read into");
        // Removes items the object may have created for itself; otherwise the ones read would be
        // appended to them.
        Guard(comp, path, [&] { coll->Clear(); });
        int i = 0;
        for (const json& item : v) {
          std::string ipath = path + "[" + std::to_string(i++) + "]";
          if (!item.is_object()) Fail(comp, ipath, "a collection item must be an object");
          cmp::TCollectionItem* ci = nullptr;
          Guard(comp, ipath, [&] { ci = coll->Add(); });
          ReadProps(*ci, item, comp, ipath);
        }
        break;
      }
      case cmp::TPropKind::Strings: {
        if (!v.is_array()) wrong();
        auto* list = dynamic_cast<cmp::TStringList*>(std::get<cmp::TObject*>(p.Get(obj)));
        if (!list) Fail(comp, path, "no string list to read into");
        list->Clear();
        for (const json& s : v) {
          if (!s.is_string()) Fail(comp, path, "a string list holds only texts");
          list->Add(s.get<std::string>());
        }
        break;
      }
      case cmp::TPropKind::Event: {
        if (!v.is_string()) wrong();
        std::string h = v.get<std::string>();
        // An empty text is allowed and means no handler. Other texts must be valid identifiers.
        if (!h.empty() && !cmp::IsValidIdent(h))
          Fail(comp, path, "\"" + h + "\" is not a handler name");
        if (!p.SetEvent) Fail(comp, path, "the event is read-only");
        auto* pers = dynamic_cast<cmp::TPersistent*>(&obj);
        if (!pers) Fail(comp, path, "events need a persistent object");
        pers->SetEventHandlerName(p.Name, h);
        break;
      }
    }
  }

  // Values that go through a property's setter pass here, so a read-only property or an exception
  // from the setter is reported with its place.
  void Set(cmp::TObject& obj, const cmp::TPropInfo& p, const cmp::TValue& v,
           const std::string& comp, const std::string& path) const {
    if (!p.Set) Fail(comp, path, "the property is read-only");
    Guard(comp, path, [&] { cmp::SetPropValue(obj, p, v); });
  }

  TFormDocument& FDoc;
  bool FSnapshot;
  std::vector<Fixup> FFixups;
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

// Builds the document in order: parse, find the form class, create the root, read the tree, end
// loading, record the base values. FileName is used for messages and as the default target of a
// save; nothing is read from it.
std::unique_ptr<TFormDocument> TFormDocument::FromText(const std::string& Text,
                                                       const std::string& FileName) {
  std::unique_ptr<TFormDocument> doc(new TFormDocument());
  doc->FFileName = FileName;
  json j;
  try {
    j = json::parse(Text);
  } catch (const json::parse_error& e) {
    throw EDesignError(FileName, "", "", std::string("not a form file: ") + e.what());
  }
  if (!j.is_object() || !j.contains("class") || !j["class"].is_string())
    throw EDesignError(FileName, "", "", "not a form file: no form class named");
  doc->FFormClass = j["class"].get<std::string>();
  std::string name = j.value("name", std::string());
  std::string label = name.empty() ? doc->FFormClass : name;
  const cmp::TClassInfo* cls = FormClassFor(doc->FFormClass);
  if (!cls || !cls->CreateComponent)
    throw EDesignError(
        FileName, label, "",
        "no form class is registered for " + doc->FFormClass + " (is its package loaded?)");
  doc->FRoot = cls->CreateComponent(nullptr);
  doc->FRoot->SetDesigning(true);
  doc->FRoot->BeginLoading();
  TReader reader(*doc, false);
  try {
    if (!name.empty()) {
      try {
        doc->FRoot->SetName(name);
      } catch (const std::exception& e) {
        throw EDesignError(FileName, label, "Name", e.what());
      }
    }
    reader.ReadRoot(j);
  } catch (...) {
    delete doc->FRoot;  // frees every component read so far
    // The document's destructor also deletes FRoot, so the pointer must be cleared before the
    // exception leaves.
    doc->FRoot = nullptr;
    throw;
  }
  // Only the base's Loaded: components of the form keep their design-time values as read.
  doc->FRoot->cmp::TComponent::Loaded();
  for (cmp::TComponent* c : reader.created) c->cmp::TComponent::Loaded();
  doc->FSavedText = Text;
  // Base values are taken only now, when references are resolved and loading has ended. Taken
  // earlier, they would lack the references, and Write would see those as changes.
  for (auto& [id, origin] : doc->FOrigins) {
    if (id == 0) {
      origin->BaseProps = CanonicalProps(*doc->FRoot);
      continue;
    }
    for (auto& [c, cid] : doc->FIds)
      if (cid == id) origin->BaseProps = CanonicalProps(*c);
  }
  return doc;
}

// Returns -1 for a component that is not in the document. No origin is kept under that id, so a
// lookup with it finds none.
int TFormDocument::IdOf(const cmp::TComponent* c) const {
  if (c == FRoot) return 0;
  auto it = FIds.find(c);
  return it == FIds.end() ? -1 : it->second;
}

// Orders the children as in the file and puts the others after them in the owner's order. With
// recorded ids 3, 1 and live children 1, 3, 7 the result is 3, 1, 7. A recorded child that was
// deleted or moved elsewhere is skipped.
std::vector<cmp::TComponent*> TFormDocument::ChildrenOf(const cmp::TComponent* Parent) const {
  std::vector<cmp::TComponent*> kids;
  for (int i = 0; i < FRoot->ComponentCount(); ++i) {
    cmp::TComponent* c = FRoot->Components(i);
    if (DesignParent(c, FRoot) == Parent) kids.push_back(c);
  }
  auto origin = FOrigins.find(IdOf(Parent));
  if (origin == FOrigins.end()) return kids;
  std::vector<cmp::TComponent*> ordered;
  for (int id : origin->second->Children)
    for (cmp::TComponent* c : kids)
      if (IdOf(c) == id) ordered.push_back(c);
  for (cmp::TComponent* c : kids)
    if (std::find(ordered.begin(), ordered.end(), c) == ordered.end()) ordered.push_back(c);
  return ordered;
}

namespace {

// Writes what changed since the file was read into the file's own object: a value that is the
// same keeps the file's key and spelling (also an explicit default); objects stored inside
// (a font) are merged the same way.
void MergeObject(json& props, const json& now, const json& base) {
  // Takes the keys of base first, then those only in now, so each property is handled once and new
  // ones are appended in declared order. Keys found only in the file are not touched.
  std::vector<std::string> keys;
  for (auto it = base.begin(); it != base.end(); ++it) keys.push_back(it.key());
  for (auto it = now.begin(); it != now.end(); ++it)
    if (!base.contains(it.key())) keys.push_back(it.key());
  for (const std::string& k : keys) {
    auto n = now.find(k);
    auto b = base.find(k);
    bool inNow = n != now.end(), inBase = b != base.end();
    // Equal on both sides means not edited, so whatever the file has, or lacks, for this property
    // stays.
    if (inNow == inBase && (!inNow || *n == *b)) continue;
    auto o = FindKey(props, k);
    if (inNow) {
      // Both sides are objects, so only the inner values that changed are replaced. If base has no
      // such object, all its values were defaults, and an empty one stands in for it.
      if (o != props.end() && o->is_object() && n->is_object())
        MergeObject(*o, *n, inBase && b->is_object() ? *b : json::object());
      else if (o != props.end())
        *o = *n;
      else
        props[k] = *n;
    } else if (o != props.end()) {
      // The property is back at its default. For an object, only the inner values known to base
      // are removed: a file entry {"Size": 12, "Bold": false} with base {"Size": 12} becomes
      // {"Bold": false} and stays, because the explicit default was in the file. It is erased only
      // when nothing is left.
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

// Builds the tree from the root down. A component with an origin starts from a copy of its file
// node and gets only its changes; one without, such as a newly added component, gets a fresh node
// with its non-default values.
std::string TFormDocument::Write() const {
  std::function<json(const cmp::TComponent*)> build = [&](const cmp::TComponent* c) -> json {
    int id = IdOf(c);
    json node;
    json now = CanonicalProps(*c);
    auto origin = FOrigins.find(id);
    if (origin != FOrigins.end()) {
      node = origin->second->Node;
      std::string fileName = node.value("name", std::string());
      if (fileName != c->GetName()) {
        if (c->GetName().empty())
          node.erase("name");
        else
          node["name"] = c->GetName();
      }
      MergeProps(node, now, origin->second->BaseProps);
    } else {
      node["class"] = c->ClassName();
      if (!c->GetName().empty()) node["name"] = c->GetName();
      if (!now.empty()) node["properties"] = std::move(now);
    }
    json kids = json::array();
    for (cmp::TComponent* k : ChildrenOf(c)) kids.push_back(build(k));
    // The array is dropped only if the file listed children here and none remain. An empty array
    // that was already in the file stays.
    if (!kids.empty())
      node["components"] = std::move(kids);
    else if (node.contains("components") && origin != FOrigins.end() &&
             !origin->second->Children.empty())
      node.erase("components");
    return node;
  };
  json doc = build(FRoot);
  if (FSavedText.empty()) return doc.dump(1) + "\n";
  // An unchanged document is the saved text itself, whatever its layout.
  json saved = json::parse(FSavedText, nullptr, false);
  if (!saved.is_discarded() && saved == doc) return FSavedText;
  return DumpLike(doc, FSavedText);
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
  // Expects the text that Write has just made from the current tree. Children are matched to nodes
  // by index, which holds because Write also lists them in the order of ChildrenOf.
  json doc = json::parse(SavedText);
  std::map<int, std::shared_ptr<TOrigin>> origins;
  std::function<void(const cmp::TComponent*, const json&)> walk = [&](const cmp::TComponent* c,
                                                                      const json& node) {
    auto o = std::make_shared<TOrigin>();
    o->Node = node;
    if (o->Node.contains("components")) o->Node["components"] = json::array();
    o->BaseProps = CanonicalProps(*c);
    std::vector<cmp::TComponent*> kids = ChildrenOf(c);
    auto arr = node.find("components");
    for (size_t i = 0; i < kids.size(); ++i) {
      o->Children.push_back(IdOf(kids[i]));
      if (arr != node.end() && i < arr->size()) walk(kids[i], (*arr)[i]);
    }
    origins[IdOf(c)] = o;
  };
  walk(FRoot, doc);
  // Replaced only after the walk, since ChildrenOf still reads the old origins for the order in
  // which the text was written.
  FOrigins = std::move(origins);
  FSavedText = SavedText;
}

// Creates a component with a free name and puts it on Parent, or on the form if Parent is null. It
// gets an id but no origin, which makes Write treat it as new.
cmp::TComponent* TFormDocument::AddComponent(const cmp::TClassInfo& Cls, cmp::TComponent* Parent) {
  if (!Cls.CreateComponent) throw cmp::Exception("Class " + Cls.Name + " cannot be created");
  cmp::TComponent* comp = Cls.CreateComponent(nullptr);
  comp->SetDesigning(true);
  // Drops the leading T and counts up from 1: for TButton the names tried are Button1, Button2 and
  // so on. A class called just "T" keeps its name, as nothing would be left.
  std::string base = Cls.Name.size() > 1 && Cls.Name[0] == 'T' ? Cls.Name.substr(1) : Cls.Name;
  for (int n = 1;; ++n) {
    std::string name = base + std::to_string(n);
    // The form's own name is excluded too, because references by name can also resolve to the
    // form.
    if (!FRoot->FindComponent(name) && !cmp::SameText(FRoot->GetName(), name)) {
      comp->SetName(name);
      break;
    }
  }
  FRoot->InsertComponent(comp);
  if (Parent && Parent != FRoot) {
    try {
      comp->SetParentComponent(Parent);
    } catch (const cmp::Exception&) {
      comp->SetParentComponent(nullptr);  // not a container: the control goes on the form
    }
  }
  FIds[comp] = FNextId++;
  return comp;
}

void TFormDocument::DeleteComponent(cmp::TComponent* Component) {
  if (!Component || Component == FRoot) return;
  // Children are owned by the root, so they are deleted one by one, which also removes their ids
  // from FIds. ChildrenOf returns a separate list, so deleting during the loop does not disturb
  // it.
  for (cmp::TComponent* k : ChildrenOf(Component)) DeleteComponent(k);
  FIds.erase(Component);
  delete Component;
}

// Captures the present state without regard to the file: child order is kept, names are written
// even when empty, and ids are added. The root has no id because IdOf gives it 0.
std::string TFormDocument::Snapshot() const {
  std::function<json(const cmp::TComponent*)> build = [&](const cmp::TComponent* c) -> json {
    json node;
    node["class"] = c->ClassName();
    node["name"] = c->GetName();
    if (c != FRoot) node["id"] = IdOf(c);
    node["properties"] = CanonicalProps(*c);
    json kids = json::array();
    for (cmp::TComponent* k : ChildrenOf(c)) kids.push_back(build(k));
    node["components"] = std::move(kids);
    return node;
  };
  return build(FRoot).dump();
}

// Rebuilds the form from a snapshot. The root object stays, but the other components are destroyed
// and created anew, so pointers to them held by callers become invalid. Parsing comes first, so
// malformed text throws before anything is deleted.
void TFormDocument::Restore(const std::string& Snapshot) {
  json j = json::parse(Snapshot);
  while (FRoot->ComponentCount() > 0) delete FRoot->Components(FRoot->ComponentCount() - 1);
  // The keys point to components just deleted; ReadChild fills the map again with the ids from the
  // snapshot. FNextId is not lowered, so the id of a deleted component, whose origin may remain,
  // is not given to a new one.
  FIds.clear();
  // Snapshots leave out default values, so a root property changed since then would otherwise keep
  // its later value. The other components are newly created and need no reset.
  ResetToDefaults(*FRoot);
  FRoot->SetName(j.value("name", std::string()));
  FRoot->BeginLoading();
  TReader reader(*this, true);
  json body = j;
  body.erase("class");
  body.erase("name");
  reader.ReadRoot(body);
  FRoot->cmp::TComponent::Loaded();
  for (cmp::TComponent* c : reader.created) c->cmp::TComponent::Loaded();
}

}  // namespace dsgn
