/*
 * Builds a component tree from JSON text and writes one back, driven by the property, handler and
 * field tables of ClassInfo. The read functions parse their text and hand the document to a
 * Reader, which lives for one read: it creates components and sets properties in one walk, then
 * resolves references by name, binds the root's fields and ends loading. Writing runs through
 * WriteNode, WriteProps and WriteValue, which leave out what reading could not restore or does not
 * need. Errors raised by setters are turned into EReadError with the path of the property.
 */
#include "platform/components/FormFile.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/components/Collections.h"
#include "platform/components/Resources.h"
#include "platform/components/StringList.h"
#include "platform/components/TextUtils.h"

namespace cmp {

using nlohmann::json;

namespace {

// A component reference waiting for its target, which may stand later in the document. obj and
// prop are borrowed and must stay alive until ResolveFixups has run.
struct Fixup {
  TObject* obj;
  const TPropInfo* prop;
  std::string name;
  std::string path;
};

// Components made on the way are listed in FCreated, parents before children; both the clean-up
// and the Loaded calls follow that list.
class Reader {
 public:
  explicit Reader(TComponent& root) : FRoot(root) {}

  void Read(const json& doc) {
    if (!doc.is_object()) Fail(FRoot.GetName(), "the form file must hold an object");
    std::string cls = StringMember(doc, "class", "");
    // A document that names no class is accepted for any root.
    if (!cls.empty() && !FRoot.InheritsFrom(cls))
      Fail(cls, "the form file is for class " + cls + ", not " + FRoot.ClassName());
    std::string name = StringMember(doc, "name", "");
    std::string path = name.empty() ? FRoot.ClassName() : name;
    // The root gets its matching Loaded on success and on failure; created components get theirs
    // only on success, as a failure deletes them.
    FRoot.BeginLoading();
    try {
      if (!name.empty()) Guard(path, [&] { FRoot.SetName(name); });
      ReadBody(FRoot, doc, path);
      // Must follow the whole body, when all the components a reference can name exist.
      ResolveFixups();
      BindFields(path);
    } catch (...) {
      // Reverse order frees a child before the parent it was placed in. Properties already set on
      // the root keep their new values.
      for (auto it = FCreated.rbegin(); it != FCreated.rend(); ++it) delete *it;
      FRoot.Loaded();
      throw;
    }
    FRoot.Loaded();
    for (TComponent* c : FCreated) c->Loaded();
  }

 private:
  [[noreturn]] static void Fail(const std::string& path, const std::string& what) {
    throw EReadError("Error reading " + path + ": " + what);
  }

  // Runs f and gives a standard exception the path it lacks. An EReadError passes unchanged, so
  // the innermost and most exact path survives.
  template <class F>
  static void Guard(const std::string& path, F f) {
    try {
      f();
    } catch (const EReadError&) {
      throw;
    } catch (const std::exception& e) {
      Fail(path, e.what());
    }
  }

  static std::string StringMember(const json& j, const char* key, const std::string& path) {
    auto it = j.find(key);
    // A missing member counts as empty text, but one of another kind, null included, is an error.
    if (it == j.end()) return {};
    if (!it->is_string()) Fail(path.empty() ? key : path + "." + key, "expected text");
    return it->get<std::string>();
  }

  void ReadBody(TComponent& comp, const json& j, const std::string& path) {
    // A misspelt key is reported here instead of being silently skipped.
    for (auto it = j.begin(); it != j.end(); ++it)
      if (it.key() != "class" && it.key() != "name" && it.key() != "properties" &&
          it.key() != "components")
        Fail(path, "unknown key \"" + it.key() + "\"");
    // Properties are set before the children are created, whichever key comes first in the text.
    if (auto p = j.find("properties"); p != j.end()) {
      if (!p->is_object()) Fail(path, "properties must be an object");
      ReadProps(comp, *p, path);
    }
    if (auto c = j.find("components"); c != j.end()) {
      if (!c->is_array()) Fail(path, "components must be an array");
      for (const json& child : *c) ReadChild(child, path, &comp);
    }
  }

  void ReadChild(const json& j, const std::string& parentPath, TComponent* parent) {
    if (!j.is_object()) Fail(parentPath, "a component must be an object");
    std::string cls = StringMember(j, "class", parentPath);
    std::string name = StringMember(j, "name", parentPath);
    std::string path = parentPath + "." + (name.empty() ? cls : name);
    const TClassInfo* info = FindClass(cls);
    if (!info) Fail(path, "class " + (cls.empty() ? std::string("(none)") : cls) + " not found");
    if (!info->CreateComponent) Fail(path, "class " + cls + " is not a creatable component");
    TComponent* comp = info->CreateComponent(nullptr);
    // Listed before naming or insertion can raise, so that a failure still frees it.
    FCreated.push_back(comp);
    comp->BeginLoading();
    Guard(path, [&] {
      comp->SetName(name);
      // The root is given components of any depth; nesting in the document becomes only the parent
      // link. References and fields are therefore looked up on the root alone.
      FRoot.InsertComponent(comp);
      if (parent != &FRoot) comp->SetParentComponent(parent);
    });
    ReadBody(*comp, j, path);
  }

  void ReadProps(TObject& obj, const json& props, const std::string& path) {
    // nlohmann::json keeps object keys sorted, so properties are set in key order, not in the
    // order of the text. A setter cannot count on one written above it having run.
    for (auto it = props.begin(); it != props.end(); ++it) {
      std::string ppath = path + "." + it.key();
      const TPropInfo* p = obj.ClassInfo().FindProperty(it.key());
      if (!p) Fail(ppath, "property does not exist in " + obj.ClassName());
      ReadProp(obj, *p, it.value(), ppath);
    }
  }

  void ReadProp(TObject& obj, const TPropInfo& p, const json& v, const std::string& path) {
    auto wrong = [&]() { Fail(path, std::string("expected ") + PropKindName(p.Kind)); };
    switch (p.Kind) {
      case TPropKind::Text:
        if (!v.is_string()) wrong();
        Set(obj, p, TValue(v.get<std::string>()), path);
        break;
      case TPropKind::Integer:
        // 2 passes but 2.0 does not, as JSON numbers with a decimal point are parsed as floating
        // point. Float properties take both.
        if (!v.is_number_integer()) wrong();
        Set(obj, p, TValue(v.get<int64_t>()), path);
        break;
      case TPropKind::Boolean:
        if (!v.is_boolean()) wrong();
        Set(obj, p, TValue(v.get<bool>()), path);
        break;
      case TPropKind::Float:
        if (!v.is_number()) wrong();
        Set(obj, p, TValue(v.get<double>()), path);
        break;
      case TPropKind::Enumeration:
        if (v.is_string()) {
          std::string s = v.get<std::string>();
          bool found = false;
          for (const auto& n : p.EnumNames) found = found || SameText(n, s);
          if (!found) Fail(path, "\"" + s + "\" is not a value of the enumeration");
          Set(obj, p, TValue(s), path);
        } else if (v.is_number_integer()) {
          // Numbers are taken too, because WriteValue writes one for a value that has no name.
          Set(obj, p, TValue(v.get<int64_t>()), path);
        } else {
          wrong();
        }
        break;
      case TPropKind::Nested: {
        if (!v.is_object()) wrong();
        // Reads into the object the property already holds, so the property itself needs no
        // setter.
        TObject* nested = std::get<TObject*>(p.Get(obj));
        if (!nested) Fail(path, "no object to read into");
        ReadProps(*nested, v, path);
        break;
      }
      case TPropKind::ComponentRef:
        if (v.is_null()) {
          Set(obj, p, TValue(static_cast<TObject*>(nullptr)), path);
        } else if (v.is_string()) {
          FFixups.push_back({&obj, &p, v.get<std::string>(), path});
        } else {
          wrong();
        }
        break;
      case TPropKind::Collection: {
        if (!v.is_array()) wrong();
        auto* coll = dynamic_cast<TCollection*>(std::get<TObject*>(p.Get(obj)));
        if (!coll) Fail(path, "no collection to read into");
        // The document's list replaces the items already there, rather than adding to them.
        Guard(path, [&] { coll->Clear(); });
        int i = 0;
        for (const json& item : v) {
          // Gives error paths such as Grid.Columns[0].Width.
          std::string ipath = path + "[" + std::to_string(i++) + "]";
          if (!item.is_object()) Fail(ipath, "a collection item must be an object");
          TCollectionItem* ci = nullptr;
          Guard(ipath, [&] { ci = coll->Add(); });
          ReadProps(*ci, item, ipath);
        }
        break;
      }
      case TPropKind::Strings: {
        if (!v.is_array()) wrong();
        auto* list = dynamic_cast<TStringList*>(std::get<TObject*>(p.Get(obj)));
        if (!list) Fail(path, "no string list to read into");
        list->Clear();
        for (const json& s : v) {
          if (!s.is_string()) Fail(path, "a string list holds only texts");
          list->Add(s.get<std::string>());
        }
        break;
      }
      case TPropKind::Event: {
        if (!v.is_string()) wrong();
        std::string handler = v.get<std::string>();
        // Handlers are sought in the root's class and bound to the root, even when the event
        // belongs to a child or a nested object.
        const THandlerInfo* h = FRoot.ClassInfo().FindHandler(handler);
        if (!h) Fail(path, "handler " + handler + " not found in " + FRoot.ClassName());
        if (h->EventType != p.EventType)
          Fail(path, "handler " + handler + " does not fit the event");
        if (!p.SetEvent) Fail(path, "the event is read-only");
        Guard(path, [&] { p.SetEvent(obj, h->Make(FRoot)); });
        // The bound handler does not carry its name, so it is recorded for WriteValue to write
        // back.
        if (auto* pers = dynamic_cast<TPersistent*>(&obj)) pers->SetEventHandlerName(p.Name, h->Name);
        break;
      }
    }
  }

  static void Set(TObject& obj, const TPropInfo& p, const TValue& v, const std::string& path) {
    if (!p.Set) Fail(path, "the property is read-only");
    Guard(path, [&] { SetPropValue(obj, p, v); });
  }

  void ResolveFixups() {
    for (const Fixup& f : FFixups) {
      TComponent* target = FRoot.FindComponent(f.name);
      // Lets a component refer to the root itself; a component found under the same name takes
      // precedence.
      if (!target && SameText(FRoot.GetName(), f.name)) target = &FRoot;
      if (!target) Fail(f.path, "component " + f.name + " not found");
      Set(*f.obj, *f.prop, TValue(static_cast<TObject*>(target)), f.path);
    }
  }

  void BindFields(const std::string& path) {
    for (const TFieldInfo& f : FRoot.ClassInfo().Fields) {
      TComponent* c = FRoot.FindComponent(f.Name);
      // Bind is called even when no component has the field's name, with c null.
      if (!f.Bind(FRoot, c))
        Fail(path + "." + f.Name, "component " + f.Name + " is not of the field's class");
    }
  }

  TComponent& FRoot;
  std::vector<TComponent*> FCreated;
  std::vector<Fixup> FFixups;
};

json WriteProps(const TObject& obj);

// The result counts only when write comes back true; this tells an omitted property from a written
// value.
json WriteValue(const TObject& obj, const TPropInfo& p, bool& write) {
  write = false;
  if (!p.IsStored(obj)) return {};
  switch (p.Kind) {
    case TPropKind::Text:
    case TPropKind::Integer:
    case TPropKind::Boolean:
    case TPropKind::Float:
    case TPropKind::Enumeration: {
      // A property without a setter is left out, because reading it back would fail in Set.
      if (!p.Set || p.IsDefault(obj)) return {};
      write = true;
      TValue v = p.Get(obj);
      if (auto* s = std::get_if<std::string>(&v)) return *s;
      if (auto* b = std::get_if<bool>(&v)) return *b;
      if (auto* d = std::get_if<double>(&v)) return *d;
      int64_t i = std::get<int64_t>(v);
      // With three names, 1 is written as the second name, while 7 stays the number 7.
      if (p.Kind == TPropKind::Enumeration && i >= 0 && i < static_cast<int64_t>(p.EnumNames.size()))
        return p.EnumNames[static_cast<size_t>(i)];
      return i;
    }
    case TPropKind::Nested: {
      TObject* nested = std::get<TObject*>(p.Get(obj));
      if (!nested) return {};
      json j = WriteProps(*nested);
      // A nested object with nothing to write is dropped altogether.
      write = !j.empty();
      return j;
    }
    case TPropKind::ComponentRef: {
      auto* c = dynamic_cast<TComponent*>(std::get<TObject*>(p.Get(obj)));
      // A target without a name could not be found again on reading, so the reference is left out.
      if (!p.Set || !c || c->GetName().empty()) return {};
      write = true;
      return c->GetName();
    }
    case TPropKind::Collection: {
      auto* coll = dynamic_cast<TCollection*>(std::get<TObject*>(p.Get(obj)));
      if (!coll || coll->Count() == 0) return {};
      json arr = json::array();
      // An item with nothing to write still gives {}, which keeps the count and positions, as in
      // [{}, {"Width": 80}].
      for (int i = 0; i < coll->Count(); ++i) arr.push_back(WriteProps(*coll->Items(i)));
      write = true;
      return arr;
    }
    case TPropKind::Strings: {
      auto* list = dynamic_cast<TStringList*>(std::get<TObject*>(p.Get(obj)));
      if (!list || list->Count() == 0) return {};
      write = true;
      return list->Items();
    }
    case TPropKind::Event: {
      auto* pers = dynamic_cast<const TPersistent*>(&obj);
      if (!pers || !p.EventAssigned(obj)) return {};
      std::string h = pers->EventHandlerName(p.Name);
      // An assigned handler with no recorded name cannot be expressed in the file and is skipped.
      if (h.empty()) return {};
      write = true;
      return h;
    }
  }
  return {};
}

json WriteProps(const TObject& obj) {
  json j = json::object();
  for (const TPropInfo& p : obj.ClassInfo().Properties) {
    bool write = false;
    json v = WriteValue(obj, p, write);
    if (write) j[p.Name] = std::move(v);
  }
  return j;
}

// Writes c and, by recursion, the components placed in it. Each call scans the root's whole
// component list, so siblings keep the order they have there.
json WriteNode(const TComponent& c, const TComponent& root) {
  json j = json::object();
  j["class"] = c.ClassName();
  if (!c.GetName().empty()) j["name"] = c.GetName();
  json props = WriteProps(c);
  if (!props.empty()) j["properties"] = std::move(props);
  json children = json::array();
  for (int i = 0; i < root.ComponentCount(); ++i) {
    TComponent* child = root.Components(i);
    TComponent* parent = child->GetParentComponent();
    // A component whose parent is absent or not owned by the root would not be reached through
    // that parent, so it goes directly under the root. A button in a panel owned by the root
    // appears only under the panel.
    bool top = !parent || parent == &root || parent->Owner() != &root;
    if ((&c == &root && top) || (&c != &root && parent == &c)) children.push_back(WriteNode(*child, root));
  }
  if (!children.empty()) j["components"] = std::move(children);
  return j;
}

}  // namespace

void ReadComponent(TComponent& Root, std::string_view Text) {
  json doc;
  try {
    doc = json::parse(Text.begin(), Text.end());
  } catch (const json::parse_error& e) {
    throw EReadError(std::string("Invalid form file: ") + e.what());
  }
  Reader(Root).Read(doc);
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
  // The temporary string lives until the call returns, so the view of it stays valid.
  ReadComponent(Root, ss.str());
}

TComponent* CreateComponentFromText(std::string_view Text, TComponent* Owner) {
  json doc;
  try {
    doc = json::parse(Text.begin(), Text.end());
  } catch (const json::parse_error& e) {
    throw EReadError(std::string("Invalid form file: ") + e.what());
  }
  // The class is needed before there is a Reader, as the root must be created first. A document
  // that is no object, or has no textual class, ends in the error below.
  std::string cls = doc.is_object() && doc.contains("class") && doc["class"].is_string()
                        ? doc["class"].get<std::string>()
                        : std::string();
  const TClassInfo* info = FindClass(cls);
  if (!info || !info->CreateComponent)
    throw EReadError("Error reading form file: class " + (cls.empty() ? "(none)" : cls) +
                     " not found");
  TComponent* root = info->CreateComponent(Owner);
  try {
    Reader(*root).Read(doc);
  } catch (...) {
    // Reader cleans up the components it made; the root was created here and is freed here.
    delete root;
    throw;
  }
  return root;
}

// Keys come out sorted, indented by two blanks. dump raises nlohmann's type_error when a text is
// not valid UTF-8.
std::string WriteComponent(const TComponent& Root) { return WriteNode(Root, Root).dump(2); }

}  // namespace cmp
