// SPDX-License-Identifier: MIT
#include "platform/designer/Registry.h"

#include <algorithm>
#include <climits>

#include "platform/components/Collections.h"
#include "platform/components/StringList.h"
#include "platform/components/TextUtils.h"

namespace dsgn {

namespace {

// Holds the designer's process-wide lists of palette classes, editors, form classes and rename
// handlers, and answers look-ups against them. The Register functions only append to these lists.
// The look-ups scan them and choose by class distance or by order of registration, falling back to
// a built-in editor where nothing matches. Because entries are only added at the end, the list
// sizes taken before a package registers are enough to undo a failed registration: LoadPackage
// marks, runs the entry point, and rolls back if it throws.
struct TPaletteEntry {
  std::string Page;
  const cmp::TClassInfo* Class;
};
struct TComponentEditorEntry {
  const cmp::TClassInfo* Class;
  TComponentEditorFactory Make;
};
struct TPropertyEditorEntry {
  TPropertyType Type;
  // Null matches a component of any class, but ranks behind every registration that names a class.
  const cmp::TClassInfo* Class;
  // Empty matches every property of the right type.
  std::string Name;
  TPropertyEditorFactory Make;
};

// The designer runs its editors on its main thread only, so the registries take no lock.
struct TRegistry {
  std::vector<TPaletteEntry> Palette;
  std::vector<TComponentEditorEntry> ComponentEditors;
  std::vector<TPropertyEditorEntry> PropertyEditors;
  std::vector<const cmp::TClassInfo*> FormClasses;
  std::vector<TRenameHandler> RenameHandlers;
};

// Built on first call, so a registration made during static initialisation still finds a
// constructed registry.
TRegistry& Reg() {
  static TRegistry r;
  return r;
}

// How many steps up from cls to base; INT_MAX when cls does not derive from base.
int Distance(const cmp::TClassInfo* cls, const cmp::TClassInfo* base) {
  // The class itself gives 0, its parent 1, its grandparent 2.
  int d = 0;
  for (; cls; cls = cls->Parent, ++d)
    if (cls == base) return d;
  return INT_MAX;
}

// The class of a property's value, for matching registrations by type.
const cmp::TClassInfo* ValueClass(const cmp::TPersistent& obj, const cmp::TPropInfo& p) {
  // A reference may be unset, so the declared class is used rather than the current value's.
  if (p.Kind == cmp::TPropKind::ComponentRef) return p.RefClass;
  if (p.Kind == cmp::TPropKind::Nested || p.Kind == cmp::TPropKind::Collection ||
      p.Kind == cmp::TPropKind::Strings) {
    // These kinds are judged by the object the property holds now. A null object gives no class,
    // so registrations that ask for a value class do not match it.
    cmp::TValue v = p.Get(obj);
    if (auto* o = std::get_if<cmp::TObject*>(&v); o && *o) return &(*o)->ClassInfo();
  }
  return nullptr;
}

// Picks the built-in editor from the property's kind alone; used when no registration matches.
std::unique_ptr<TPropertyEditor> DefaultEditor(IDesigner* d, std::vector<cmp::TPersistent*> objs,
                                               const cmp::TPropInfo& p) {
  switch (p.Kind) {
    case cmp::TPropKind::Text:
      return std::make_unique<TStringProperty>(d, std::move(objs), p);
    case cmp::TPropKind::Integer:
      return std::make_unique<TIntegerProperty>(d, std::move(objs), p);
    case cmp::TPropKind::Float:
      return std::make_unique<TFloatProperty>(d, std::move(objs), p);
    case cmp::TPropKind::Boolean:
    case cmp::TPropKind::Enumeration:
      return std::make_unique<TEnumProperty>(d, std::move(objs), p);
    case cmp::TPropKind::ComponentRef:
      return std::make_unique<TComponentProperty>(d, std::move(objs), p);
    case cmp::TPropKind::Event:
      return std::make_unique<TMethodProperty>(d, std::move(objs), p);
    case cmp::TPropKind::Nested:
      return std::make_unique<TClassProperty>(d, std::move(objs), p);
    case cmp::TPropKind::Collection:
      return std::make_unique<TCollectionProperty>(d, std::move(objs), p);
    case cmp::TPropKind::Strings:
      return std::make_unique<TStringsProperty>(d, std::move(objs), p);
  }
  return std::make_unique<TPropertyEditor>(d, std::move(objs), p);
}

}  // namespace

void RegisterComponents(const std::string& Page,
                        const std::vector<const cmp::TClassInfo*>& Classes) {
  // Null classes are skipped. Repeats are kept here and sorted out in PalettePages.
  for (const cmp::TClassInfo* c : Classes)
    if (c) Reg().Palette.push_back({Page, c});
}

// Keeps the address of the class info, not a copy, so it must outlive the entry.
void RegisterComponentEditor(const cmp::TClassInfo& ComponentClass,
                             TComponentEditorFactory Editor) {
  Reg().ComponentEditors.push_back({&ComponentClass, std::move(Editor)});
}

void RegisterPropertyEditor(TPropertyType PropertyType, const cmp::TClassInfo* ComponentClass,
                            const std::string& PropertyName, TPropertyEditorFactory Editor) {
  Reg().PropertyEditors.push_back({PropertyType, ComponentClass, PropertyName, std::move(Editor)});
}

void RegisterFormClass(const cmp::TClassInfo& FormClass) {
  Reg().FormClasses.push_back(&FormClass);
}

void RegisterRenameHandler(TRenameHandler Handler) {
  Reg().RenameHandlers.push_back(std::move(Handler));
}

// Handlers run in the order they were registered. One that throws stops those after it, and none
// may register another handler during the loop, as that could move the list being walked.
void ComponentRenamed(IDesigner& Designer, cmp::TComponent& Component, const std::string& OldName) {
  for (const TRenameHandler& h : Reg().RenameHandlers) h(Designer, Component, OldName);
}

// Pages appear in the order their first class was registered. A class registered twice stays on
// its first page: X on "A" and then on "B" shows only on "A", and "B" is not created for it.
std::vector<TPalettePage> PalettePages() {
  std::vector<TPalettePage> pages;
  std::vector<const cmp::TClassInfo*> seen;
  for (const TPaletteEntry& e : Reg().Palette) {
    if (std::find(seen.begin(), seen.end(), e.Class) != seen.end()) continue;
    seen.push_back(e.Class);
    auto it = std::find_if(pages.begin(), pages.end(),
                           [&](const TPalettePage& p) { return p.Name == e.Page; });
    if (it == pages.end()) it = pages.insert(pages.end(), TPalettePage{e.Page, {}});
    it->Classes.push_back(e.Class);
  }
  return pages;
}

std::unique_ptr<TComponentEditor> GetComponentEditor(cmp::TComponent* Component,
                                                     IDesigner* Designer) {
  const TComponentEditorEntry* best = nullptr;
  int bestDist = INT_MAX;
  for (const TComponentEditorEntry& e : Reg().ComponentEditors) {
    int d = Distance(&Component->ClassInfo(), e.Class);
    // An unrelated class also has distance INT_MAX, which equals the starting bestDist, so it has
    // to be excluded explicitly.
    if (d <= bestDist && d != INT_MAX) {  // <=: the later of equals wins
      best = &e;
      bestDist = d;
    }
  }
  if (best) return best->Make(Component, Designer);
  return std::make_unique<TDefaultEditor>(Component, Designer);
}

// Filters registrations by kind, value class, property name and component class, then takes the
// lowest rank. With an empty selection no registration is considered and the default editor is
// made.
std::unique_ptr<TPropertyEditor> GetPropertyEditor(const std::vector<cmp::TPersistent*>& Selection,
                                                   const cmp::TPropInfo& Prop,
                                                   IDesigner* Designer) {
  // The name is the designer's own: its editor follows the component's name everywhere.
  if (&Prop == &TComponentNameProperty::Info())
    return std::make_unique<TComponentNameProperty>(Designer, Selection, Prop);
  const TPropertyEditorEntry* best = nullptr;
  // Ranked by class distance, then a named registration over one for every property.
  std::pair<int, int> bestRank{INT_MAX, INT_MAX};
  if (!Selection.empty()) {
    const cmp::TPersistent& first = *Selection.front();
    const cmp::TClassInfo* valueClass = ValueClass(first, Prop);
    for (const TPropertyEditorEntry& e : Reg().PropertyEditors) {
      if (e.Type.Kind != Prop.Kind) continue;
      // The value's class only filters; how close it is to the registered one does not affect the
      // rank.
      if (e.Type.Class && (!valueClass || !valueClass->InheritsFrom(*e.Type.Class))) continue;
      if (!e.Name.empty() && !cmp::SameText(e.Name, Prop.Name)) continue;
      int dist = 0;
      if (e.Class) {
        // The farthest object decides, so a single object that does not derive from the registered
        // class rules the entry out.
        for (cmp::TPersistent* obj : Selection)
          dist = std::max(dist, Distance(&obj->ClassInfo(), e.Class));
        if (dist == INT_MAX) continue;
      } else {
        // One below INT_MAX: still a match, yet behind any real class distance.
        dist = INT_MAX - 1;
      }
      // Pairs compare distance first. An unnamed entry for the component's own class, {0, 1},
      // beats a named one for its parent, {1, 0}; at equal distance the named entry wins.
      std::pair<int, int> rank{dist, e.Name.empty() ? 1 : 0};
      // As with component editors, the later of two equal ranks wins, so a package can replace an
      // earlier registration.
      if (rank <= bestRank) {
        best = &e;
        bestRank = rank;
      }
    }
  }
  if (best) return best->Make(Designer, Selection, Prop);
  return DefaultEditor(Designer, Selection, Prop);
}

// StoredFn only has to exist; it is not called, so a property stays listed even when its current
// value would not be stored.
bool IsEditableProperty(const cmp::TPropInfo& p) {
  switch (p.Kind) {
    case cmp::TPropKind::Nested:
    case cmp::TPropKind::Collection:
    case cmp::TPropKind::Strings:
      // No setter is asked for here, unlike the plain values below.
      return p.StoredFlag || p.StoredFn;
    case cmp::TPropKind::Event:
      return static_cast<bool>(p.SetEvent);
    default:
      return static_cast<bool>(p.Set) && (p.StoredFlag || p.StoredFn);
  }
}

// Walks the first object's properties and keeps those that every selected object has under the
// same name and kind.
std::vector<std::unique_ptr<TPropertyEditor>> GetPropertyEditors(
    const std::vector<cmp::TPersistent*>& Selection, IDesigner* Designer) {
  std::vector<std::unique_ptr<TPropertyEditor>> out;
  if (Selection.empty()) return out;
  bool components = std::all_of(Selection.begin(), Selection.end(), [](cmp::TPersistent* o) {
    return dynamic_cast<cmp::TComponent*>(o) != nullptr;
  });
  // The name row comes first, and only for a single component.
  if (components && Selection.size() == 1)
    out.push_back(GetPropertyEditor(Selection, TComponentNameProperty::Info(), Designer));
  for (const cmp::TPropInfo& p : Selection.front()->ClassInfo().Properties) {
    if (!IsEditableProperty(p)) continue;
    bool common = std::all_of(Selection.begin(), Selection.end(), [&](cmp::TPersistent* o) {
      const cmp::TPropInfo* q = o->ClassInfo().FindProperty(p.Name);
      return q && q->Kind == p.Kind;
    });
    if (!common) continue;
    auto ed = GetPropertyEditor(Selection, p, Designer);
    // The editor has to be made before it can say whether it handles several objects; if not, it
    // is dropped.
    if (Selection.size() > 1 && !ed->GetAttributes().Contains(paMultiSelect)) continue;
    out.push_back(std::move(ed));
  }
  return out;
}

// Returns the nearest registered ancestor of the file's class. When that class is unknown or
// derives from no registered form class, the first registered one stands in; null means none is
// registered.
const cmp::TClassInfo* FormClassFor(const std::string& FileClass) {
  const auto& forms = Reg().FormClasses;
  if (forms.empty()) return nullptr;
  const cmp::TClassInfo* cls = cmp::FindClass(FileClass);
  const cmp::TClassInfo* best = nullptr;
  int bestDist = INT_MAX;
  if (cls)
    for (const cmp::TClassInfo* f : forms) {
      int d = Distance(cls, f);
      if (d < bestDist) {
        best = f;
        bestDist = d;
      }
    }
  return best ? best : forms.front();
}

// A mark is just the five list sizes, in the order of TRegistryMark's fields.
TRegistryMark MarkRegistry() {
  const TRegistry& r = Reg();
  return {r.Palette.size(), r.ComponentEditors.size(), r.PropertyEditors.size(),
          r.FormClasses.size(), r.RenameHandlers.size()};
}

// Cuts each list back to its marked size, dropping the newest entries.
void RollbackRegistry(const TRegistryMark& m) {
  TRegistry& r = Reg();
  // Without min, a mark larger than the list would make resize grow it with null classes.
  r.Palette.resize(std::min(r.Palette.size(), m.Palette));
  while (r.ComponentEditors.size() > m.ComponentEditors) r.ComponentEditors.pop_back();
  while (r.PropertyEditors.size() > m.PropertyEditors) r.PropertyEditors.pop_back();
  r.FormClasses.resize(std::min(r.FormClasses.size(), m.FormClasses));
  while (r.RenameHandlers.size() > m.RenameHandlers) r.RenameHandlers.pop_back();
}

void ClearRegistry() { RollbackRegistry({0, 0, 0, 0, 0}); }

}  // namespace dsgn
