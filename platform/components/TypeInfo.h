// SPDX-License-Identifier: MIT
#pragma once
// Run-time type information: a class registry (create by class name) and, per class, its
// published properties in declared order, published handlers and published fields.
//
// A class declares itself with CMP_CLASS(TFoo, TBase) in its body and describes its published
// members in its source file:
//
//   CMP_REGISTER_CLASS(TFoo, b) {
//     b.Text("Caption", &TFoo::GetCaption, &TFoo::SetCaption, "");
//     b.Event<TNotifyEvent>("OnClick", &TFoo::GetOnClick, &TFoo::SetOnClick);
//   }
#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <variant>
#include <vector>

#include "platform/components/Exceptions.h"

namespace cmp {

class TObject;
class TPersistent;
class TComponent;
class TCollection;
class TCollectionItem;
class TClassInfo;

enum class TPropKind {
  Text,
  Integer,
  Boolean,
  Enumeration,
  Float,
  Nested,        // an owned persistent whose properties are stored inside (a binding)
  ComponentRef,  // a reference to a component, stored by name
  Collection,
  Strings,  // a TStringList
  Event,
};

const char* PropKindName(TPropKind kind);

// A property value. Enumerations are ordinals; Nested, Collection and Strings read as the
// object; ComponentRef reads as the referenced component (or nullptr).
using TValue = std::variant<std::monostate, std::string, int64_t, bool, double, TObject*>;

// A published property: name, kind, default and how to read, write and store it.
struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::Text;
  TValue Default;  // monostate: none declared
  std::vector<std::string> EnumNames;
  const TClassInfo* RefClass = nullptr;  // ComponentRef: the class a value must inherit from
  std::type_index EventType = typeid(void);
  bool StoredFlag = true;
  std::function<bool(const TObject&)> StoredFn;  // overrides StoredFlag when set

  std::function<TValue(const TObject&)> Get;
  std::function<void(TObject&, const TValue&)> Set;  // empty: read-only
  // Events: assign a std::function held in an std::any (empty any clears); is it assigned?
  std::function<void(TObject&, const std::any&)> SetEvent;
  std::function<bool(const TObject&)> EventAssigned;

  bool ReadOnly() const { return Kind == TPropKind::Event ? !SetEvent : !Set; }
  bool IsStored(const TObject& obj) const { return StoredFn ? StoredFn(obj) : StoredFlag; }
  // True when the value equals the declared default, or is an empty text.
  bool IsDefault(const TObject& obj) const;
};

// A published method a form file can bind an event to by name.
struct THandlerInfo {
  std::string Name;
  std::type_index EventType = typeid(void);
  std::function<std::any(TObject& root)> Make;  // the bound std::function, in an std::any
};

// A published field (a form's btLogin) bound by component name after a form file is read.
struct TFieldInfo {
  std::string Name;
  // Stores c in the field; false when c is not of the field's class (c may be nullptr).
  std::function<bool(TObject& root, TComponent* c)> Bind;
};

// What the class registry knows of a class: its name, parent, how to create it and its published
// properties.
class TClassInfo {
 public:
  std::string Name;
  const TClassInfo* Parent = nullptr;
  std::function<TComponent*(TComponent* owner)> CreateComponent;     // components only
  std::function<TCollectionItem*(TCollection* coll)> CreateItem;     // collection items only
  std::vector<TPropInfo> Properties;  // base first, in declared order
  std::vector<THandlerInfo> Handlers;
  std::vector<TFieldInfo> Fields;

  bool InheritsFrom(const TClassInfo& other) const;
  bool InheritsFrom(std::string_view className) const;
  // Names are matched ignoring case.
  const TPropInfo* FindProperty(std::string_view name) const;
  const THandlerInfo* FindHandler(std::string_view name) const;
  const TFieldInfo* FindField(std::string_view name) const;
};

// Class registry, filled when each library loads. Names are matched exactly.
void RegisterClass(const TClassInfo& info);
const TClassInfo* FindClass(std::string_view name);
std::vector<const TClassInfo*> RegisteredClasses();

// Registers a class with the class registry when constructed (a static of the class's source file).
struct TClassRegistrar {
  explicit TClassRegistrar(const TClassInfo& info) { RegisterClass(info); }
};

// Generic property access by name; an unknown name raises EPropertyError, a value of the
// wrong kind EInvalidCast. Booleans and enumerations also take integer ordinals.
const TPropInfo* FindPropInfo(const TObject& obj, std::string_view name);
TValue GetPropValue(const TObject& obj, std::string_view name);
void SetPropValue(TObject& obj, std::string_view name, const TValue& value);
// Whether the object's class has a published property of that name that is stored with forms.
bool HasStoredProperty(const TObject& obj, std::string_view name);
void SetPropValue(TObject& obj, const TPropInfo& prop, const TValue& value);

namespace detail {
template <class T>
struct is_std_function : std::false_type {};
template <class R, class... A>
struct is_std_function<std::function<R(A...)>> : std::true_type {};
}  // namespace detail

// Describes class C's published members; see the header comment.
template <class C>
class TClassBuilder {
 public:
  TClassBuilder(std::string name, const TClassInfo* parent) {
    FInfo.Name = std::move(name);
    FInfo.Parent = parent;
    if (parent) {
      FInfo.Properties = parent->Properties;
      FInfo.Handlers = parent->Handlers;
      FInfo.Fields = parent->Fields;
    }
    if constexpr (!std::is_abstract_v<C> && std::is_constructible_v<C, TComponent*>) {
      FInfo.CreateComponent = [](TComponent* owner) -> TComponent* { return new C(owner); };
    }
    if constexpr (!std::is_abstract_v<C> && std::is_constructible_v<C, TCollection*>) {
      FInfo.CreateItem = [](TCollection* coll) -> TCollectionItem* { return new C(coll); };
    }
  }

  template <class G, class S>
  TClassBuilder& Text(std::string name, G get, S set, std::string def = "") {
    return Scalar<std::string>(std::move(name), TPropKind::Text, get, set, TValue(std::move(def)));
  }
  template <class G, class S>
  TClassBuilder& Integer(std::string name, G get, S set, int64_t def = 0) {
    return Scalar<int64_t>(std::move(name), TPropKind::Integer, get, set, TValue(def));
  }
  template <class G, class S>
  TClassBuilder& Boolean(std::string name, G get, S set, bool def) {
    return Scalar<bool>(std::move(name), TPropKind::Boolean, get, set, TValue(def));
  }
  template <class G, class S>
  TClassBuilder& Float(std::string name, G get, S set, double def = 0) {
    return Scalar<double>(std::move(name), TPropKind::Float, get, set, TValue(def));
  }
  // An enumeration; names[i] is the name of ordinal i.
  template <class G, class S>
  TClassBuilder& Enum(std::string name, G get, S set, int64_t def, std::vector<std::string> names) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Enumeration;
    p.Default = def;
    p.EnumNames = std::move(names);
    p.Get = [get](const TObject& o) -> TValue {
      return static_cast<int64_t>(std::invoke(get, static_cast<const C&>(o)));
    };
    if constexpr (!std::is_same_v<S, std::nullptr_t>) {
      p.Set = [set](TObject& o, const TValue& v) {
        using E = std::decay_t<std::invoke_result_t<G, const C&>>;
        std::invoke(set, static_cast<C&>(o), static_cast<E>(std::get<int64_t>(v)));
      };
    }
    return Add(std::move(p));
  }
  // An owned persistent (binding), collection or string list; get returns a pointer to it.
  template <class G>
  TClassBuilder& Nested(std::string name, G get) {
    return Object(std::move(name), TPropKind::Nested, get);
  }
  template <class G>
  TClassBuilder& Collection(std::string name, G get) {
    return Object(std::move(name), TPropKind::Collection, get);
  }
  template <class G>
  TClassBuilder& Strings(std::string name, G get) {
    return Object(std::move(name), TPropKind::Strings, get);
  }
  // A reference to a component of class T (or derived), stored by name.
  template <class T, class G, class S>
  TClassBuilder& Component(std::string name, G get, S set) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::ComponentRef;
    p.Default = static_cast<TObject*>(nullptr);
    p.RefClass = &T::StaticClass();
    p.Get = [get](const TObject& o) -> TValue {
      return static_cast<TObject*>(std::invoke(get, static_cast<const C&>(o)));
    };
    if constexpr (!std::is_same_v<S, std::nullptr_t>) {
      p.Set = [set](TObject& o, const TValue& v) {
        TObject* obj = std::get<TObject*>(v);
        T* t = obj ? dynamic_cast<T*>(obj) : nullptr;
        if (obj && !t) throw EInvalidCast("Invalid class typecast");
        std::invoke(set, static_cast<C&>(o), t);
      };
    }
    return Add(std::move(p));
  }
  // An event of std::function type E.
  template <class E, class G, class S>
  TClassBuilder& Event(std::string name, G get, S set) {
    static_assert(detail::is_std_function<E>::value, "events are std::function");
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Event;
    p.EventType = typeid(E);
    p.EventAssigned = [get](const TObject& o) {
      return static_cast<bool>(std::invoke(get, static_cast<const C&>(o)));
    };
    p.SetEvent = [set](TObject& o, const std::any& a) {
      if (!a.has_value()) {
        std::invoke(set, static_cast<C&>(o), E());
        return;
      }
      const E* e = std::any_cast<E>(&a);
      if (!e) throw EInvalidCast("Incompatible event handler");
      std::invoke(set, static_cast<C&>(o), *e);
    };
    return Add(std::move(p));
  }
  // A published handler, bound to events of type std::function<void(A...)> by name.
  template <class... A>
  TClassBuilder& Handler(std::string name, void (C::*method)(A...)) {
    using E = std::function<void(A...)>;
    THandlerInfo h;
    h.Name = std::move(name);
    h.EventType = typeid(E);
    h.Make = [method](TObject& root) -> std::any {
      C* self = &static_cast<C&>(root);
      return E([self, method](A... args) { (self->*method)(std::forward<A>(args)...); });
    };
    FInfo.Handlers.push_back(std::move(h));
    return *this;
  }
  // A published field, set to the root's component of the field's name after reading.
  template <class T>
  TClassBuilder& Field(std::string name, T* C::*member) {
    TFieldInfo f;
    f.Name = std::move(name);
    f.Bind = [member](TObject& root, TComponent* c) {
      T* t = c ? dynamic_cast<T*>(c) : nullptr;
      if (c && !t) return false;
      static_cast<C&>(root).*member = t;
      return true;
    };
    FInfo.Fields.push_back(std::move(f));
    return *this;
  }

  // Modifiers of the property declared last.
  TClassBuilder& Stored(bool stored) {
    FInfo.Properties[FLast].StoredFlag = stored;
    return *this;
  }
  template <class F>
  TClassBuilder& StoredIf(F fn) {
    FInfo.Properties[FLast].StoredFn = [fn](const TObject& o) {
      return std::invoke(fn, static_cast<const C&>(o));
    };
    return *this;
  }
  TClassBuilder& NoDefault() {
    FInfo.Properties[FLast].Default = std::monostate{};
    return *this;
  }

  TClassInfo Build() { return std::move(FInfo); }

 private:
  TClassBuilder& Add(TPropInfo p) {
    for (size_t i = 0; i < FInfo.Properties.size(); ++i) {
      if (FInfo.Properties[i].Name == p.Name) {  // a redeclaration keeps its place
        FInfo.Properties[i] = std::move(p);
        FLast = i;
        return *this;
      }
    }
    FInfo.Properties.push_back(std::move(p));
    FLast = FInfo.Properties.size() - 1;
    return *this;
  }

  template <class T, class G, class S>
  TClassBuilder& Scalar(std::string name, TPropKind kind, G get, S set, TValue def) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = kind;
    p.Default = std::move(def);
    p.Get = [get](const TObject& o) -> TValue {
      return static_cast<T>(std::invoke(get, static_cast<const C&>(o)));
    };
    if constexpr (!std::is_same_v<S, std::nullptr_t>) {
      p.Set = [set](TObject& o, const TValue& v) {
        std::invoke(set, static_cast<C&>(o), std::get<T>(v));
      };
    }
    return Add(std::move(p));
  }

  template <class G>
  TClassBuilder& Object(std::string name, TPropKind kind, G get) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = kind;
    p.Get = [get](const TObject& o) -> TValue {
      return static_cast<TObject*>(std::invoke(get, const_cast<C&>(static_cast<const C&>(o))));
    };
    return Add(std::move(p));
  }

  TClassInfo FInfo;
  size_t FLast = 0;
};

}  // namespace cmp

// In the class body: declares the class's type information.
#define CMP_CLASS(Cls, Parent)                                       \
 public:                                                             \
  using inherited = Parent;                                          \
  static const ::cmp::TClassInfo& StaticClass();                     \
  const ::cmp::TClassInfo& ClassInfo() const override { return StaticClass(); }

// In the source file, inside the class's namespace: describes and registers the class.
#define CMP_REGISTER_CLASS(Cls, builder)                                               \
  static void cmp_describe_##Cls(::cmp::TClassBuilder<Cls>& builder);                 \
  const ::cmp::TClassInfo& Cls::StaticClass() {                                        \
    static const ::cmp::TClassInfo info = [] {                                         \
      ::cmp::TClassBuilder<Cls> b(#Cls, &Cls::inherited::StaticClass());               \
      cmp_describe_##Cls(b);                                                           \
      return b.Build();                                                                \
    }();                                                                               \
    return info;                                                                       \
  }                                                                                    \
  static const ::cmp::TClassRegistrar cmp_registrar_##Cls(Cls::StaticClass());         \
  static void cmp_describe_##Cls([[maybe_unused]] ::cmp::TClassBuilder<Cls>& builder)
