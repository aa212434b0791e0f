// SPDX-License-Identifier: MIT
#include "platform/designer/Editors.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/components/Collections.h"
#include "platform/components/StringList.h"
#include "platform/components/TextUtils.h"
#include "platform/designer/Registry.h"

namespace dsgn {

// --- TPropertyEditor

TPropertyEditor::TPropertyEditor(IDesigner* ADesigner, std::vector<cmp::TPersistent*> AObjects,
                                 const cmp::TPropInfo& AProp)
    : FDesigner(ADesigner), FObjects(std::move(AObjects)), FProp(&AProp) {}

// The base class cannot compare values of an unknown kind, so it vouches only for a selection of
// at most one object; editors that can compare override this.
bool TPropertyEditor::AllEqual() { return PropCount() <= 1; }
void TPropertyEditor::Edit() {}
TPropertyAttributes TPropertyEditor::GetAttributes() { return {paMultiSelect, paRevertable}; }
std::string TPropertyEditor::GetValue() { return "(unknown)"; }
void TPropertyEditor::SetValue(const std::string&) {}
void TPropertyEditor::GetValues(const TGetStrProc&) {}
std::vector<std::unique_ptr<TPropertyEditor>> TPropertyEditor::GetProperties() { return {}; }

cmp::TValue TPropertyEditor::GetPropValue(int Index) const {
  // The at() call checks the index, so one outside the selection throws std::out_of_range instead
  // of reading past the list.
  return FProp->Get(*FObjects.at(Index));
}

// Writes the same value to each selected object and notifies once after the loop, so three
// selected objects give one Modified call, made when all of them hold the new value.
void TPropertyEditor::SetPropValue(const cmp::TValue& Value) {
  for (cmp::TPersistent* o : FObjects) cmp::SetPropValue(*o, *FProp, Value);
  NotifyModified();
}

std::string TPropertyEditor::GetStrValue(int Index) const {
  cmp::TValue v = GetPropValue(Index);
  // A value of another type reads as empty text; it does not throw.
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

void TPropertyEditor::SetStrValue(const std::string& Value) { SetPropValue(cmp::TValue(Value)); }

// Booleans read as 0 or 1, which lets TEnumProperty use the result as an index into its names for
// both kinds of property.
int64_t TPropertyEditor::GetOrdValue(int Index) const {
  cmp::TValue v = GetPropValue(Index);
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  return 0;
}

void TPropertyEditor::SetOrdValue(int64_t Value) { SetPropValue(cmp::TValue(Value)); }

cmp::TObject* TPropertyEditor::GetObjectValue(int Index) const {
  cmp::TValue v = GetPropValue(Index);
  if (auto* o = std::get_if<cmp::TObject*>(&v)) return *o;
  return nullptr;
}

void TPropertyEditor::NotifyModified() {
  // An editor may be made without a designer; its writes then simply go unreported.
  if (FDesigner) FDesigner->Modified();
}

namespace {
// True when every selected object shows the same text as the first.
bool SameValues(TPropertyEditor& ed, const std::function<std::string(int)>& text) {
  // The first text is read before the loop, so the selection must hold at least one object: the
  // callers' accessors throw for index 0 of an empty one.
  std::string first = text(0);
  for (int i = 1; i < ed.PropCount(); ++i)
    if (text(i) != first) return false;
  return true;
}
}  // namespace

// --- TStringProperty

bool TStringProperty::AllEqual() {
  return SameValues(*this, [this](int i) { return GetStrValue(i); });
}
TPropertyAttributes TStringProperty::GetAttributes() { return {paMultiSelect, paRevertable}; }
std::string TStringProperty::GetValue() { return GetStrValue(); }
void TStringProperty::SetValue(const std::string& Value) { SetStrValue(Value); }

// --- TIntegerProperty

bool TIntegerProperty::AllEqual() {
  // Comparing as text is exact for integers, since each value has one decimal spelling.
  return SameValues(*this, [this](int i) { return std::to_string(GetOrdValue(i)); });
}
TPropertyAttributes TIntegerProperty::GetAttributes() { return {paMultiSelect, paRevertable}; }
std::string TIntegerProperty::GetValue() { return std::to_string(GetOrdValue()); }
void TIntegerProperty::SetValue(const std::string& Value) {
  std::string t = cmp::Trim(Value);
  int64_t v = 0;
  // Parsing must use up the whole trimmed text: " 42 " gives 42, while "42px" stops at the p and
  // is refused. A number too large for int64_t comes back with an error code and is refused as
  // well, so nothing is written unless the entire text is valid.
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size())
    throw cmp::EPropertyError("'" + Value + "' is not a valid integer value");
  SetOrdValue(v);
}

// --- TFloatProperty

namespace {
// Fifteen significant digits keep the text short: 0.1 shows as 0.1 and 2.0 as 2. AllEqual compares
// these texts, so values that differ only beyond the fifteenth digit count as equal.
std::string FloatText(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}
}  // namespace

bool TFloatProperty::AllEqual() {
  return SameValues(*this, [this](int i) {
    cmp::TValue v = GetPropValue(i);
    return FloatText(std::holds_alternative<double>(v) ? std::get<double>(v) : 0.0);
  });
}
TPropertyAttributes TFloatProperty::GetAttributes() { return {paMultiSelect, paRevertable}; }
std::string TFloatProperty::GetValue() {
  cmp::TValue v = GetPropValue();
  return FloatText(std::holds_alternative<double>(v) ? std::get<double>(v) : 0.0);
}
void TFloatProperty::SetValue(const std::string& Value) {
  std::string t = cmp::Trim(Value);
  double v = 0;
  // As with integers, the number must reach the end of the trimmed text: "1.5e3" gives 1500,
  // "1.5x" is refused. The error is raised before any object is touched.
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size())
    throw cmp::EPropertyError("'" + Value + "' is not a valid floating point value");
  SetPropValue(cmp::TValue(v));
}

// --- TEnumProperty

std::vector<std::string> TEnumProperty::Names() const {
  // The order matters: the position in this list is the ordinal, so False must be 0 and True 1.
  if (PropInfo().Kind == cmp::TPropKind::Boolean) return {"False", "True"};
  return PropInfo().EnumNames;
}
bool TEnumProperty::AllEqual() {
  return SameValues(*this, [this](int i) { return std::to_string(GetOrdValue(i)); });
}
TPropertyAttributes TEnumProperty::GetAttributes() {
  return {paMultiSelect, paValueList, paSortList, paRevertable};
}
std::string TEnumProperty::GetValue() {
  auto names = Names();
  int64_t v = GetOrdValue();
  // An ordinal with no name is shown as its number: with three names, 2 shows the last name and 5
  // shows "5". SetValue matches names only, so such a number cannot be typed back unless it is
  // itself a name.
  if (v >= 0 && v < static_cast<int64_t>(names.size())) return names[static_cast<size_t>(v)];
  return std::to_string(v);
}
void TEnumProperty::SetValue(const std::string& Value) {
  auto names = Names();
  for (size_t i = 0; i < names.size(); ++i)
    if (cmp::SameText(names[i], cmp::Trim(Value))) {
      // A Boolean property is given a real bool, an enumeration the index as int64_t, so the value
      // has the type that belongs to the property's kind.
      if (PropInfo().Kind == cmp::TPropKind::Boolean)
        SetPropValue(cmp::TValue(i == 1));
      else
        SetOrdValue(static_cast<int64_t>(i));
      return;
    }
  throw cmp::EPropertyError("Invalid property value: '" + Value + "' is not a value of " +
                            GetName());
}
void TEnumProperty::GetValues(const TGetStrProc& Proc) {
  for (const std::string& n : Names()) Proc(n);
}

// --- TComponentProperty

bool TComponentProperty::AllEqual() {
  // References are compared by the name of their target; an empty reference and a target without a
  // name both count as empty text.
  return SameValues(*this, [this](int i) {
    auto* c = dynamic_cast<cmp::TComponent*>(GetObjectValue(i));
    return c ? c->GetName() : std::string();
  });
}
TPropertyAttributes TComponentProperty::GetAttributes() {
  return {paMultiSelect, paValueList, paSortList, paRevertable};
}
std::string TComponentProperty::GetValue() {
  auto* c = dynamic_cast<cmp::TComponent*>(GetObjectValue());
  return c ? c->GetName() : std::string();
}
void TComponentProperty::SetValue(const std::string& Value) {
  std::string name = cmp::Trim(Value);
  if (name.empty()) {
    // The cast makes the variant hold a null TObject pointer, the same alternative that
    // GetObjectValue looks for.
    SetPropValue(cmp::TValue(static_cast<cmp::TObject*>(nullptr)));
    return;
  }
  // Without a designer there is nowhere to look the name up, so any name that is not empty is
  // refused. A property without a RefClass takes whichever component is found.
  cmp::TComponent* c = Designer() ? Designer()->GetComponent(name) : nullptr;
  if (!c || (PropInfo().RefClass && !c->InheritsFrom(*PropInfo().RefClass)))
    throw cmp::EPropertyError("Invalid property value: no fitting component named " + name);
  SetPropValue(cmp::TValue(static_cast<cmp::TObject*>(c)));
}
void TComponentProperty::GetValues(const TGetStrProc& Proc) {
  if (!Designer() || !PropInfo().RefClass) return;
  for (cmp::TComponent* c : Designer()->GetComponents(*PropInfo().RefClass)) {
    // A component never refers to itself.
    if (std::find(Objects().begin(), Objects().end(), c) != Objects().end()) continue;
    // Components without a name are left out because SetValue finds its target by name and reads
    // empty text as clearing the reference.
    if (!c->GetName().empty()) Proc(c->GetName());
  }
}

// --- TMethodProperty

bool TMethodProperty::AllEqual() {
  return SameValues(*this, [this](int i) { return GetComponent(i)->EventHandlerName(GetName()); });
}
TPropertyAttributes TMethodProperty::GetAttributes() {
  return {paMultiSelect, paValueList, paSortList, paRevertable};
}
std::string TMethodProperty::GetValue() { return GetComponent(0)->EventHandlerName(GetName()); }
void TMethodProperty::SetValue(const std::string& Value) {
  std::string name = cmp::Trim(Value);
  // Empty text skips the identifier check, since it is how a handler is removed. The check comes
  // before the loop, so a bad name changes no object.
  if (!name.empty() && !cmp::IsValidIdent(name))
    throw cmp::EPropertyError("'" + Value + "' is not a valid handler name");
  // At design time no handler runs: the name is what the form file keeps.
  for (cmp::TPersistent* o : Objects()) o->SetEventHandlerName(GetName(), name);
  NotifyModified();
}
void TMethodProperty::GetValues(const TGetStrProc& Proc) {
  if (!Designer() || !Designer()->GetRoot()) return;
  std::vector<std::string> names;
  auto collect = [&](const cmp::TPersistent& obj) {
    for (const cmp::TPropInfo& p : obj.ClassInfo().Properties) {
      // Only events with the same EventType count, so the list does not offer a handler that the
      // form uses solely for another kind of event.
      if (p.Kind != cmp::TPropKind::Event || p.EventType != PropInfo().EventType) continue;
      std::string h = obj.EventHandlerName(p.Name);
      // A handler shared by several events is listed once, at the place where it was first met;
      // names that differ in case are kept apart.
      if (!h.empty() && std::find(names.begin(), names.end(), h) == names.end()) names.push_back(h);
    }
  };
  cmp::TComponent* root = Designer()->GetRoot();
  collect(*root);
  for (int i = 0; i < root->ComponentCount(); ++i) collect(*root->Components(i));
  for (const std::string& n : names) Proc(n);
}

// --- TClassProperty

TPropertyAttributes TClassProperty::GetAttributes() {
  return {paMultiSelect, paSubProperties, paReadOnly};
}
std::string TClassProperty::GetValue() {
  cmp::TObject* o = GetObjectValue();
  return o ? "(" + o->ClassName() + ")" : std::string();
}
std::vector<std::unique_ptr<TPropertyEditor>> TClassProperty::GetProperties() {
  // Gathers the inner object of each selected object. If one is null or not persistent, the counts
  // differ (two inner objects for three selected) and no sub-properties are offered, so no edit
  // can reach just part of the selection.
  std::vector<cmp::TPersistent*> inner;
  for (int i = 0; i < PropCount(); ++i)
    if (auto* p = dynamic_cast<cmp::TPersistent*>(GetObjectValue(i))) inner.push_back(p);
  if (static_cast<int>(inner.size()) != PropCount()) return {};
  std::vector<std::unique_ptr<TPropertyEditor>> out;
  // The first inner object's class decides which properties are listed, and each editor is given
  // all inner objects, so changing one sub-property writes to the whole selection.
  for (const cmp::TPropInfo& p : inner.front()->ClassInfo().Properties)
    if (IsEditableProperty(p)) out.push_back(GetPropertyEditor(inner, p, Designer()));
  return out;
}

// --- TCollectionProperty

TPropertyAttributes TCollectionProperty::GetAttributes() { return {paReadOnly}; }
std::string TCollectionProperty::GetValue() {
  cmp::TObject* o = GetObjectValue();
  return o ? "(" + o->ClassName() + ")" : std::string();
}

// --- TStringsProperty

TPropertyAttributes TStringsProperty::GetAttributes() { return {paDialog, paReadOnly}; }
std::string TStringsProperty::GetValue() {
  cmp::TObject* o = GetObjectValue();
  return o ? "(" + o->ClassName() + ")" : std::string();
}
void TStringsProperty::Edit() {
  auto* list = dynamic_cast<cmp::TStringList*>(GetObjectValue());
  if (!list || !Designer()) return;
  // The user edits a copy of the first object's lines, so cancelling leaves the lists as they
  // were.
  std::vector<std::string> lines = list->Items();
  if (!Designer()->EditLines(GetName(), lines)) return;
  // The accepted lines replace the content of the list in each selected object, not only the one
  // whose lines were shown. Since lines is a separate copy, clearing a list does not lose them.
  for (int i = 0; i < PropCount(); ++i)
    if (auto* l = dynamic_cast<cmp::TStringList*>(GetObjectValue(i))) {
      l->Clear();
      for (const std::string& s : lines) l->Add(s);
    }
  NotifyModified();
}

// --- TComponentNameProperty

TPropertyAttributes TComponentNameProperty::GetAttributes() { return {paRevertable}; }

// Renames in a fixed order: warn, set the name, run the rename handlers, then notify. A refusal or
// an exception on the way ends the call before Modified, so the designer hears only of renames
// that went through.
void TComponentNameProperty::SetValue(const std::string& Value) {
  auto* c = dynamic_cast<cmp::TComponent*>(GetComponent(0));
  // One name cannot serve several components, so a larger selection is ignored. The comparison is
  // exact, so a change of case alone still counts as a rename.
  if (!c || PropCount() != 1 || c->GetName() == Value) return;
  // The old name is copied because SetName replaces it, and both the rename handlers and the way
  // back need it. A component that had no name skips the warning and the handlers, as nothing can
  // refer to it by name.
  std::string old = c->GetName();
  if (Designer() && !old.empty()) {
    std::string warning = CodeFieldWarning(*Designer(), *c, "Renaming");
    if (!warning.empty() && !Designer()->Confirm(warning)) return;
  }
  c->SetName(Value);  // raises for a name that is not an identifier or is taken
  if (Designer()) {
    try {
      // If a rename handler throws, the component gets its old name back before the exception goes
      // on, so it does not keep a name that the rename failed to carry through.
      if (!old.empty()) ComponentRenamed(*Designer(), *c, old);
    } catch (...) {
      c->SetName(old);
      throw;
    }
  }
  NotifyModified();
}

const cmp::TPropInfo& TComponentNameProperty::Info() {
  // Editors keep a pointer to their TPropInfo, so this one must outlive them: it is built on the
  // first call and lasts until the program ends.
  static const cmp::TPropInfo info = [] {
    cmp::TPropInfo p;
    p.Name = "Name";
    p.Kind = cmp::TPropKind::Text;
    p.Get = [](const cmp::TObject& o) -> cmp::TValue {
      // The reference cast throws std::bad_cast for an object that is not a component; Set does
      // the same, and also throws if the value is not a string.
      return dynamic_cast<const cmp::TComponent&>(o).GetName();
    };
    p.Set = [](cmp::TObject& o, const cmp::TValue& v) {
      dynamic_cast<cmp::TComponent&>(o).SetName(std::get<std::string>(v));
    };
    return p;
  }();
  return info;
}

// --- TComponentEditor

TComponentEditor::TComponentEditor(cmp::TComponent* AComponent, IDesigner* ADesigner)
    : FComponent(AComponent), FDesigner(ADesigner) {}

// The first verb doubles as the default action, so a derived editor that only supplies verbs
// should put its main one at index 0.
void TComponentEditor::Edit() {
  if (GetVerbCount() > 0) ExecuteVerb(0);
}
void TComponentEditor::ExecuteVerb(int) {}
std::string TComponentEditor::GetVerb(int) { return {}; }
int TComponentEditor::GetVerbCount() { return 0; }

// --- TDefaultEditor

void TDefaultEditor::Edit() {
  std::vector<cmp::TPersistent*> sel{Component()};
  bool cont = true;
  for (const cmp::TPropInfo& p : Component()->ClassInfo().Properties) {
    if (!IsEditableProperty(p)) continue;
    // The property editor lives for one pass of the loop, so an EditProperty override must not
    // keep the reference it is given.
    auto ed = GetPropertyEditor(sel, p, Designer());
    EditProperty(*ed, cont);
    if (!cont) break;
  }
}

// The order of the class's properties decides, not the order of kUsual: a class that lists
// OnChange before OnClick stops at OnChange. The search ends there even without a designer to show
// the event, and a component with none of these events is left with nothing shown.
void TDefaultEditor::EditProperty(TPropertyEditor& Prop, bool& Continue) {
  static const char* const kUsual[] = {"OnClick", "OnAsyncClick", "OnChange", "OnCreate"};
  if (Prop.PropInfo().Kind != cmp::TPropKind::Event) return;
  for (const char* n : kUsual)
    if (Prop.GetName() == n) {
      if (Designer()) Designer()->ShowProperty(Prop.GetName());
      Continue = false;
      return;
    }
}

}  // namespace dsgn
