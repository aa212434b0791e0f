// SPDX-License-Identifier: MIT
#include "platform/components/FormReader.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/components/Collections.h"
#include "platform/components/StringList.h"
#include "platform/components/TextUtils.h"

namespace cmp {

// Turns form text into a JSON tree and the tree into live components. ParseFormText checks the
// nesting and parses; Read then has ReadComponents walk the tree, creating, naming and inserting a
// component before its properties are read. Component references are queued in FFixups during the
// walk, since they may name a component further down, and are set once it ends; BindFields and
// Loaded come after that. Errors go through Fail, and Guard adds the place to those raised by
// outside calls, with FFailed keeping an error from being wrapped twice. FCreated lists what a
// failed Read has to delete.
TFormNode ParseFormText(std::string_view Text) {
  // Counted before parsing: a deep value would otherwise be copied, compared and freed
  // recursively wherever it goes.
  int depth = 0, line = 1;
  size_t lineStart = 0;
  bool inText = false;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (inText) {
      // Skips the escaped character too: in "a\"{" the inner quote does not end the text, so the
      // brace after it is not counted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inText = false;
      continue;
    }
    switch (c) {
      case '"':
        inText = true;
        break;
      case '{':
      case '[':
        // 200 open levels pass and the 201st bracket raises. The column counts bytes from 1: a
        // bracket that opens its line has i equal to lineStart and is reported at column 1.
        if (++depth > kMaxFormNesting)
          throw EReadError("Invalid form file: nested deeper than " + IntToStr(kMaxFormNesting) +
                           " levels at line " + IntToStr(line) + ", column " +
                           IntToStr(static_cast<int64_t>(i - lineStart + 1)));
        break;
      case '}':
      case ']':
        // Stray closers can take the count below zero; the parser refuses such text.
        --depth;
        break;
      case '\n':
        ++line;
        lineStart = i + 1;
        break;
      default:
        break;
    }
  }
  try {
    return TFormNode::parse(Text.begin(), Text.end());
  } catch (const TFormNode::parse_error& e) {
    throw EReadError(std::string("Invalid form file: ") + e.what());
  }
}

// A component reference waiting for its target. Obj may be a nested object or a collection item,
// and it is held by pointer, so it must stay alive until the references are set. At is a copy, so
// a missing target is reported at the property that named it.
struct TFormReader::TFixup {
  TObject* Obj;
  const TPropInfo* Prop;
  std::string Name;
  TFormPlace At;
};

namespace {

// Extends the property part and leaves the component path alone: "Font" with "Size" gives
// "Font.Size", while an empty property gives just "Size".
TFormPlace Inside(const TFormPlace& At, const std::string& Property) {
  return {At.Path, At.Component, At.Property.empty() ? Property : At.Property + "." + Property};
}

}  // namespace

TFormReader::TFormReader(TComponent& Root) : FRoot(Root) {}
TFormReader::~TFormReader() = default;

void TFormReader::RaiseError(const TFormPlace& At, const std::string& What) {
  throw EReadError("Error reading " + At.Path + (At.Property.empty() ? "" : "." + At.Property) +
                   ": " + What);
}

// The flag is set before raising, so the Guards the error passes on its way out rethrow it as it
// is instead of prefixing the place again.
void TFormReader::Fail(const TFormPlace& At, const std::string& What) {
  FFailed = true;
  RaiseError(At, What);
  throw EReadError(What);  // an override that returned
}

// A file without a class gives an empty FileClass and is accepted for any root.
void TFormReader::CheckRootClass(const std::string& FileClass) {
  if (!FileClass.empty() && !FRoot.InheritsFrom(FileClass))
    Fail({FileClass, FileClass, ""},
         "the form file is for class " + FileClass + ", not " + FRoot.ClassName());
}

// Returning true from an override just lets the key past CheckKeys; its value is not read here,
// but the whole node reaches ComponentCreated.
bool TFormReader::TakesKey(std::string_view) const { return false; }

// Made without an owner, because ReadComponents names the component before inserting it into the
// root.
TComponent* TFormReader::CreateComponent(const TClassInfo& Cls) {
  return Cls.CreateComponent(nullptr);
}

// Owned components are tried before the root, so one that shares the root's name wins. The callers
// turn null into an error.
TComponent* TFormReader::FindReference(const std::string& Name) {
  if (TComponent* c = FRoot.FindComponent(Name)) return c;
  return SameText(FRoot.GetName(), Name) ? &FRoot : nullptr;
}

// A missing key and an empty text both come back empty, so callers cannot tell them apart; a value
// of another type, null included, fails.
std::string TFormReader::TextMember(const TFormNode& Node, const char* Key, const TFormPlace& At) {
  auto it = Node.find(Key);
  if (it == Node.end()) return {};
  if (!it->is_string()) Fail(At, std::string("\"") + Key + "\" must be a text");
  return it->get<std::string>();
}

// A misspelt key such as "propertys" stops the read here; otherwise its content would be dropped
// unnoticed.
void TFormReader::CheckKeys(const TFormNode& Node, const TFormPlace& At) {
  for (auto it = Node.begin(); it != Node.end(); ++it) {
    const std::string& k = it.key();
    if (k != "class" && k != "name" && k != "properties" && k != "components" && !TakesKey(k))
      Fail(At, "unknown key \"" + k + "\"");
  }
}

void TFormReader::Read(const TFormNode& Doc) {
  // Until the file's own name has been read, errors are labelled with the name the root already
  // has, or its class.
  const std::string rootLabel = FRoot.GetName().empty() ? FRoot.ClassName() : FRoot.GetName();
  if (!Doc.is_object()) Fail({rootLabel, rootLabel, ""}, "the form file must hold an object");
  CheckRootClass(TextMember(Doc, "class", {rootLabel, rootLabel, ""}));
  const std::string name = TextMember(Doc, "name", {rootLabel, rootLabel, ""});
  const std::string label = name.empty() ? FRoot.ClassName() : name;
  const TFormPlace at{label, label, ""};
  FRootAt = at;
  FRoot.BeginLoading();
  try {
    // A file without a name leaves the root's current name in place.
    if (!name.empty()) Guard(Inside(at, "Name"), [&] { FRoot.SetName(name); });
    ReadComponents(Doc, at);
    // All components exist by now, so a reference may point forward or backward in the file.
    for (const TFixup& f : FFixups) {
      TComponent* target = FindReference(f.Name);
      if (!target) Fail(f.At, "component " + f.Name + " not found");
      SetValue(*f.Obj, *f.Prop, TValue(static_cast<TObject*>(target)), f.At);
    }
    BindFields();
  } catch (...) {
    // FCreated holds a parent ahead of what is placed in it, so going backwards frees the inner
    // components first. Values already set on the root itself are not undone.
    for (auto it = FCreated.rbegin(); it != FCreated.rend(); ++it) delete *it;
    FCreated.clear();
    FRoot.TComponent::Loaded();  // out of the loading state, without the root's own work
    throw;
  }
  Loaded(FRoot);
  for (TComponent* c : FCreated) Loaded(*c);
}

// Works without BeginLoading, Loaded or any rollback: values set before an error stay set. Fixups
// left over from an earlier read are dropped first, so they are not applied a second time.
void TFormReader::ReadProperties(TObject& Obj, const TFormNode& Props, const std::string& Label) {
  const TFormPlace at{Label, Label, ""};
  if (!Props.is_object()) Fail(at, "\"properties\" must be an object");
  FFixups.clear();
  ReadProps(Obj, Props, at);
  for (const TFixup& f : FFixups) {
    TComponent* target = FindReference(f.Name);
    if (!target) Fail(f.At, "component " + f.Name + " not found");
    SetValue(*f.Obj, *f.Prop, TValue(static_cast<TObject*>(target)), f.At);
  }
  FFixups.clear();
}

// The tree is walked with an explicit stack: how deep it goes costs no native stack.
struct TFormReader::TFrame {
  const TFormNode* Children;  // the node's "components", or null
  size_t Next;
  TComponent* Comp;
  TFormPlace At;
};

// Walks depth first: body handles one component and pushes its frame, and the loop takes the next
// child of the top frame. With A holding B and C after A, the order is A, B, C. Frames point into
// Doc, which must not change during the walk.
void TFormReader::ReadComponents(const TFormNode& Doc, const TFormPlace& RootAt) {
  std::vector<TFrame> stack;
  auto body = [&](TComponent& comp, const TFormNode& node, const TFormPlace& at,
                  TComponent* parent) {
    CheckKeys(node, at);
    // The hook runs before any property is set, with the component already named and placed.
    ComponentCreated(comp, node, parent);
    if (auto p = node.find("properties"); p != node.end()) {
      if (!p->is_object()) Fail(at, "\"properties\" must be an object");
      ReadProps(comp, *p, at);
    }
    const TFormNode* kids = nullptr;
    if (auto c = node.find("components"); c != node.end()) {
      if (!c->is_array()) Fail(at, "\"components\" must be an array");
      kids = &*c;
    }
    // The stack holds one frame per ancestor, so the 201st component in a chain is refused. Parsed
    // text is stopped sooner: a level costs an object and an array, so component k sits 2k - 1
    // levels deep and k = 100 is the last within 200.
    if (stack.size() >= static_cast<size_t>(kMaxFormNesting))
      Fail(at, "components nested deeper than " + IntToStr(kMaxFormNesting) + " levels");
    stack.push_back({kids, 0, &comp, at});
  };
  body(FRoot, Doc, RootAt, nullptr);
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (!top.Children || top.Next >= top.Children->size()) {
      stack.pop_back();
      continue;
    }
    // Next moves on before body pushes a frame, since the push may leave top dangling; j lies in
    // Doc and stays valid.
    const TFormNode& j = (*top.Children)[top.Next++];
    TComponent* parent = top.Comp;
    const TFormPlace parentAt = top.At;  // top may move when the stack grows
    if (!j.is_object()) Fail(parentAt, "a component must be an object");
    const std::string cls = TextMember(j, "class", parentAt);
    const std::string name = TextMember(j, "name", parentAt);
    const std::string label = name.empty() ? cls : name;
    const TFormPlace at{parentAt.Path + "." + label, label, ""};
    const TClassInfo* info = FindClass(cls);
    if (!info)
      Fail(at, "class " + (cls.empty() ? std::string("(none)") : cls) + " is not registered" +
                   UnknownClassHint());
    if (!info->CreateComponent) Fail(at, "class " + cls + " is not a component class");
    TComponent* comp = nullptr;
    Guard(at, [&] { comp = CreateComponent(*info); });
    // Until it is in FCreated the component is unknown to Read's cleanup, so a failed naming or
    // insertion has to delete it here.
    try {
      comp->BeginLoading();
      Guard(Inside(at, "Name"), [&] {
        comp->SetName(name);
        FRoot.InsertComponent(comp);
      });
    } catch (...) {
      delete comp;
      throw;
    }
    FCreated.push_back(comp);
    // A component directly under the root gets no parent component; PlacedIn maps that back to the
    // root when writing. A refused parent is cleaned up by Read, as the component is already
    // listed.
    if (parent != &FRoot) Guard(at, [&] { comp->SetParentComponent(parent); });
    body(*comp, j, at, parent);
  }
}

// Properties are set in file order, so a setter sees the values listed before it. ReadProp calls
// back here for nested objects and collection items.
void TFormReader::ReadProps(TObject& Obj, const TFormNode& Props, const TFormPlace& At) {
  for (auto it = Props.begin(); it != Props.end(); ++it) {
    const TFormPlace at = Inside(At, it.key());
    const TPropInfo* p = Obj.ClassInfo().FindProperty(it.key());
    if (!p) Fail(at, "no such property in class " + Obj.ClassName());
    ReadProp(Obj, *p, it.value(), at);
  }
}

void TFormReader::ReadProp(TObject& Obj, const TPropInfo& P, const TFormNode& V,
                           const TFormPlace& At) {
  // Does not return, so the code after each check can rely on the type.
  auto wrong = [&]() { Fail(At, std::string("expected ") + PropKindName(P.Kind)); };
  switch (P.Kind) {
    case TPropKind::Text:
      if (!V.is_string()) wrong();
      SetValue(Obj, P, TValue(V.get<std::string>()), At);
      break;
    case TPropKind::Integer:
      // A number written as 3.0 is refused here, while the Float case below also takes a plain 3.
      if (!V.is_number_integer()) wrong();
      SetValue(Obj, P, TValue(V.get<int64_t>()), At);
      break;
    case TPropKind::Boolean:
      if (!V.is_boolean()) wrong();
      SetValue(Obj, P, TValue(V.get<bool>()), At);
      break;
    case TPropKind::Float:
      if (!V.is_number()) wrong();
      SetValue(Obj, P, TValue(V.get<double>()), At);
      break;
    // Takes a name or a number, as the writer falls back to the number for a value without a name.
    // A number is passed on without a range check here.
    case TPropKind::Enumeration:
      if (V.is_string()) {
        const std::string s = V.get<std::string>();
        const bool found = std::any_of(P.EnumNames.begin(), P.EnumNames.end(),
                                       [&](const std::string& n) { return SameText(n, s); });
        if (!found) Fail(At, "\"" + s + "\" is not a value of the enumeration");
        SetValue(Obj, P, TValue(s), At);
      } else if (V.is_number_integer()) {
        SetValue(Obj, P, TValue(V.get<int64_t>()), At);
      } else {
        wrong();
      }
      break;
    // Fills the object the property already holds, so no setter is needed.
    case TPropKind::Nested: {
      if (!V.is_object()) wrong();
      TObject* nested = std::get<TObject*>(P.Get(Obj));
      if (!nested) Fail(At, "no object to read into");
      ReadProps(*nested, V, At);
      break;
    }
    case TPropKind::ComponentRef:
      if (V.is_null()) {
        SetValue(Obj, P, TValue(static_cast<TObject*>(nullptr)), At);
      } else if (V.is_string()) {
        // Checked now, although the value is set later, so a read-only property fails before the
        // rest of the file is read.
        if (!P.Set) Fail(At, "the property is read-only");
        FFixups.push_back({&Obj, &P, V.get<std::string>(), At});
      } else {
        wrong();
      }
      break;
    case TPropKind::Collection: {
      if (!V.is_array()) wrong();
      auto* coll = dynamic_cast<TCollection*>(std::get<TObject*>(P.Get(Obj)));
      if (!coll) Fail(At, "no collection to read into");
      // Items the collection already has are replaced, not added to.
      Guard(At, [&] { coll->Clear(); });
      int i = 0;
      for (const TFormNode& item : V) {
        // The second item of "Items" becomes "Items[1]", and its title is reported as
        // "Items[1].Title".
        const TFormPlace at{At.Path, At.Component, At.Property + "[" + std::to_string(i++) + "]"};
        if (!item.is_object()) Fail(at, "a collection item must be an object");
        TCollectionItem* ci = nullptr;
        Guard(at, [&] { ci = coll->Add(); });
        ReadProps(*ci, item, at);
      }
      break;
    }
    case TPropKind::Strings: {
      if (!V.is_array()) wrong();
      auto* list = dynamic_cast<TStringList*>(std::get<TObject*>(P.Get(Obj)));
      if (!list) Fail(At, "no string list to read into");
      list->Clear();
      for (const TFormNode& s : V) {
        if (!s.is_string()) Fail(At, "a string list holds only texts");
        list->Add(s.get<std::string>());
      }
      break;
    }
    case TPropKind::Event:
      if (!V.is_string()) wrong();
      if (!P.SetEvent) Fail(At, "the event is read-only");
      ReadEvent(Obj, P, V.get<std::string>(), At);
      break;
  }
}

// Handlers are looked up on the root's class and bound to the root, even when Obj is a nested
// object. The name is recorded as the class publishes it, because the writer's EventName takes it
// from there; an object that is not a TPersistent records none.
void TFormReader::ReadEvent(TObject& Obj, const TPropInfo& Prop, const std::string& Handler,
                            const TFormPlace& At) {
  const THandlerInfo* h = FRoot.ClassInfo().FindHandler(Handler);
  if (!h) Fail(At, "handler " + Handler + " not found in " + FRoot.ClassName());
  if (h->EventType != Prop.EventType) Fail(At, "handler " + Handler + " does not fit the event");
  Guard(At, [&] { Prop.SetEvent(Obj, h->Make(FRoot)); });
  if (auto* pers = dynamic_cast<TPersistent*>(&Obj)) pers->SetEventHandlerName(Prop.Name, h->Name);
}

// Setters are called through here so that an exception from one is reported with the property's
// place.
void TFormReader::SetValue(TObject& Obj, const TPropInfo& Prop, const TValue& Value,
                           const TFormPlace& At) {
  if (!Prop.Set) Fail(At, "the property is read-only");
  Guard(At, [&] { SetPropValue(Obj, Prop, Value); });
}

// Runs inside Read's try block, so a missing component or one of the wrong class undoes the whole
// read.
void TFormReader::BindFields() {
  for (const TFieldInfo& f : FRoot.ClassInfo().Fields) {
    TComponent* c = FRoot.FindComponent(f.Name);
    if (!c)
      Fail(FRootAt, "the form file has no component " + f.Name + ", which class " +
                        FRoot.ClassName() + " publishes");
    if (!f.Bind(FRoot, c))
      Fail(Inside(FRootAt, f.Name), "component " + f.Name + " is not of the field's class");
  }
}

}  // namespace cmp
