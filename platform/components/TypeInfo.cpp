// SPDX-License-Identifier: MIT
#include "platform/components/TypeInfo.h"

#include <map>

#include "platform/components/Classes.h"
#include "platform/components/Mutex.h"
#include "platform/components/TextUtils.h"

namespace cmp {

// Finds classes by name in a locked registry, and finds, reads and writes properties by name
// through the accessors in their descriptions. A lookup starts from the object's class
// description; reading or writing an unknown name raises EPropertyError. Writing checks the value
// against the property's kind, converting a few types, before the setter runs, so a setter
// receives the variant type its kind expects.
const char* PropKindName(TPropKind kind) {
  switch (kind) {
    case TPropKind::Text: return "text";
    case TPropKind::Integer: return "integer";
    case TPropKind::Boolean: return "Boolean";
    case TPropKind::Enumeration: return "enumeration";
    case TPropKind::Float: return "float";
    case TPropKind::Nested: return "object";
    case TPropKind::ComponentRef: return "component reference";
    case TPropKind::Collection: return "collection";
    case TPropKind::Strings: return "string list";
    case TPropKind::Event: return "event";
  }
  return "?";
}

bool TPropInfo::IsDefault(const TObject& obj) const {
  switch (Kind) {
    case TPropKind::Text: {
      std::string v = std::get<std::string>(Get(obj));
      // Empty text counts as default even when another default is declared.
      if (v.empty()) return true;
      return std::holds_alternative<std::string>(Default) && std::get<std::string>(Default) == v;
    }
    case TPropKind::Integer:
    case TPropKind::Boolean:
    case TPropKind::Enumeration:
    case TPropKind::Float:
      // Without a declared default the value never counts as default. The variants must hold the
      // same type as well as an equal value: integer 1 does not equal float 1.0.
      return !std::holds_alternative<std::monostate>(Default) && Get(obj) == Default;
    case TPropKind::ComponentRef:
      return std::get<TObject*>(Get(obj)) == nullptr;
    case TPropKind::Event:
      return !EventAssigned(obj);
    // Nested objects, collections and string lists are never reported as default here.
    default:
      return false;
  }
}

bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    if (c == &other) return true;
  return false;
}

bool TClassInfo::InheritsFrom(std::string_view className) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    if (c->Name == className) return true;
  return false;
}

const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
  for (const auto& p : Properties)
    if (SameText(p.Name, name)) return &p;
  return nullptr;
}

const THandlerInfo* TClassInfo::FindHandler(std::string_view name) const {
  for (const auto& h : Handlers)
    if (SameText(h.Name, name)) return &h;
  return nullptr;
}

const TFieldInfo* TClassInfo::FindField(std::string_view name) const {
  for (const auto& f : Fields)
    if (SameText(f.Name, name)) return &f;
  return nullptr;
}

namespace {
// Maps class names to descriptions it does not own; they must stay alive as long as they can be
// looked up.
struct Registry {
  TMutex mu;
  std::map<std::string, const TClassInfo*, std::less<>> classes CMP_GUARDED_BY(mu);
};
Registry& TheRegistry() {
  static Registry r;
  return r;
}
}  // namespace

void RegisterClass(const TClassInfo& info) {
  auto& r = TheRegistry();
  TMutexLock lock(r.mu);
  // A later registration under the same name replaces the pointer.
  r.classes[info.Name] = &info;
}

const TClassInfo* FindClass(std::string_view name) {
  auto& r = TheRegistry();
  TMutexLock lock(r.mu);
  // The transparent comparator lets the view be looked up without building a string.
  auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second;
}

std::vector<const TClassInfo*> RegisteredClasses() {
  auto& r = TheRegistry();
  TMutexLock lock(r.mu);
  // A copy taken under the lock, in name order, so callers can go through it without holding the
  // mutex.
  std::vector<const TClassInfo*> out;
  for (auto& [n, c] : r.classes) out.push_back(c);
  return out;
}

const TPropInfo* FindPropInfo(const TObject& obj, std::string_view name) {
  return obj.ClassInfo().FindProperty(name);
}

// Turns a missing property into an exception, so its callers can use the reference unchecked.
static const TPropInfo& RequireProp(const TObject& obj, std::string_view name) {
  const TPropInfo* p = FindPropInfo(obj, name);
  if (!p)
    throw EPropertyError("Property " + std::string(name) + " does not exist in " + obj.ClassName());
  return *p;
}

TValue GetPropValue(const TObject& obj, std::string_view name) {
  const TPropInfo& p = RequireProp(obj, name);
  // An event reads as a Boolean telling whether a handler is assigned, without calling Get.
  if (p.Kind == TPropKind::Event) return p.EventAssigned(obj);
  return p.Get(obj);
}

void SetPropValue(TObject& obj, std::string_view name, const TValue& value) {
  SetPropValue(obj, RequireProp(obj, name), value);
}

void SetPropValue(TObject& obj, const TPropInfo& p, const TValue& value) {
  // Builds the exception without throwing it, so each branch can throw the same message.
  auto bad = [&]() {
    return EInvalidCast("Invalid value for property " + p.Name + " (" + PropKindName(p.Kind) +
                        ") of " + obj.ClassName());
  };
  // Tested before the setter, so an event is reported as an invalid value and not as read-only.
  if (p.Kind == TPropKind::Event) throw bad();
  if (!p.Set) throw EPropertyError("Property " + p.Name + " of " + obj.ClassName() + " is read-only");
  switch (p.Kind) {
    case TPropKind::Text:
      if (!std::holds_alternative<std::string>(value)) throw bad();
      p.Set(obj, value);
      return;
    case TPropKind::Integer:
      if (!std::holds_alternative<int64_t>(value)) throw bad();
      p.Set(obj, value);
      return;
    case TPropKind::Boolean:
      if (std::holds_alternative<bool>(value)) {
        p.Set(obj, value);
      } else if (std::holds_alternative<int64_t>(value)) {
        // Integers are accepted: 0 becomes false, other numbers true.
        p.Set(obj, TValue(std::get<int64_t>(value) != 0));
      } else {
        throw bad();
      }
      return;
    case TPropKind::Enumeration:
      if (std::holds_alternative<int64_t>(value)) {
        p.Set(obj, value);
      } else if (std::holds_alternative<std::string>(value)) {
        const auto& s = std::get<std::string>(value);
        // A name is turned into its position, ignoring case: with the names "Left" and "Right",
        // "RIGHT" sets 1. An unknown name is refused.
        for (size_t i = 0; i < p.EnumNames.size(); ++i)
          if (SameText(p.EnumNames[i], s)) {
            p.Set(obj, TValue(static_cast<int64_t>(i)));
            return;
          }
        throw bad();
      } else {
        throw bad();
      }
      return;
    case TPropKind::Float:
      if (std::holds_alternative<double>(value)) {
        p.Set(obj, value);
      } else if (std::holds_alternative<int64_t>(value)) {
        // Whole numbers up to 2^53 convert exactly; larger ones may be rounded.
        p.Set(obj, TValue(static_cast<double>(std::get<int64_t>(value))));
      } else {
        throw bad();
      }
      return;
    case TPropKind::ComponentRef:
      if (!std::holds_alternative<TObject*>(value)) throw bad();
      // A null reference is accepted and skips the class check; without a RefClass an object of
      // any class will do.
      if (TObject* o = std::get<TObject*>(value); o && p.RefClass && !o->InheritsFrom(*p.RefClass))
        throw bad();
      p.Set(obj, value);
      return;
    default:
      // Nested objects, collections and string lists cannot be assigned as a value here.
      throw bad();
  }
}

bool HasStoredProperty(const TObject& obj, std::string_view name) {
  const TPropInfo* p = FindPropInfo(obj, name);
  // A property that does not exist gives false rather than an exception.
  return p && p->IsStored(obj);
}

}  // namespace cmp
