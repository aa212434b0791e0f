// SPDX-License-Identifier: MIT
#pragma once
// What packages register: palette pages with their component classes, component editors by
// class, property editors by property type, class and name. An editor registered for a class
// also serves its descendants; the most specific registration wins, and of two equally
// specific ones the later.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/components/Classes.h"
#include "platform/designer/Editors.h"

namespace dsgn {

using TComponentEditorFactory =
    std::function<std::unique_ptr<TComponentEditor>(cmp::TComponent*, IDesigner*)>;
using TPropertyEditorFactory = std::function<std::unique_ptr<TPropertyEditor>(
    IDesigner*, std::vector<cmp::TPersistent*>, const cmp::TPropInfo&)>;

// The type a property editor is registered for: a kind, and for object kinds (nested,
// collection, string list, reference) optionally the class the value must be of.
struct TPropertyType {
  cmp::TPropKind Kind = cmp::TPropKind::Text;
  const cmp::TClassInfo* Class = nullptr;
};

inline TPropertyType StringType() { return {cmp::TPropKind::Text, nullptr}; }

void RegisterComponents(const std::string& Page,
                        const std::vector<const cmp::TClassInfo*>& Classes);
void RegisterComponentEditor(const cmp::TClassInfo& ComponentClass, TComponentEditorFactory Editor);
// ComponentClass null: any class; PropertyName empty: every property of the type.
void RegisterPropertyEditor(TPropertyType PropertyType, const cmp::TClassInfo* ComponentClass,
                            const std::string& PropertyName, TPropertyEditorFactory Editor);
// Forms whose class derives from FormClass, or whose class no package knows, are designed as
// instances of FormClass (the first registered serves unknown classes).
void RegisterFormClass(const cmp::TClassInfo& FormClass);

// Told after a component of the designed form was renamed, so what keeps components by name
// (a policy's items, a table's rows) follows it. A handler records what it writes outside the
// form with IDesigner::RecordWith, so undo takes it back; it raises to refuse the rename.
using TRenameHandler =
    std::function<void(IDesigner&, cmp::TComponent&, const std::string& OldName)>;
void RegisterRenameHandler(TRenameHandler Handler);
// Runs every rename handler, first registered first.
void ComponentRenamed(IDesigner& Designer, cmp::TComponent& Component, const std::string& OldName);

template <class E>
TComponentEditorFactory EditorOf() {
  return [](cmp::TComponent* c, IDesigner* d) { return std::make_unique<E>(c, d); };
}
template <class E>
TPropertyEditorFactory PropertyEditorOf() {
  return [](IDesigner* d, std::vector<cmp::TPersistent*> objs, const cmp::TPropInfo& p) {
    return std::make_unique<E>(d, std::move(objs), p);
  };
}

// A page of the designer's palette: its name and the component classes on it.
struct TPalettePage {
  std::string Name;
  std::vector<const cmp::TClassInfo*> Classes;
};
// Pages in the order first registered; a class registered twice keeps its first place.
std::vector<TPalettePage> PalettePages();

// The editor for a component: the most specific registered, else a TDefaultEditor.
std::unique_ptr<TComponentEditor> GetComponentEditor(cmp::TComponent* Component,
                                                     IDesigner* Designer);
// The editor for one property of the selection (all of one class or not).
std::unique_ptr<TPropertyEditor> GetPropertyEditor(const std::vector<cmp::TPersistent*>& Selection,
                                                   const cmp::TPropInfo& Prop, IDesigner* Designer);
// The inspector's rows for the selection: "Name" first when every object is a component, then
// each stored property that every selected object has, in declared order. With more than one
// object selected, only editors that allow several (paMultiSelect) are kept.
std::vector<std::unique_ptr<TPropertyEditor>> GetPropertyEditors(
    const std::vector<cmp::TPersistent*>& Selection, IDesigner* Designer);
// Whether the property is one the inspector shows and form files keep.
bool IsEditableProperty(const cmp::TPropInfo& Prop);

// The class a form of class FileClass is designed as; null when no form class is registered.
const cmp::TClassInfo* FormClassFor(const std::string& FileClass);

// Registrations made since a mark can be dropped again: a package that fails to register
// leaves nothing behind.
struct TRegistryMark {
  size_t Palette, ComponentEditors, PropertyEditors, FormClasses, RenameHandlers;
};
TRegistryMark MarkRegistry();
void RollbackRegistry(const TRegistryMark& Mark);
// Forgets every registration; for tests.
void ClearRegistry();

}  // namespace dsgn
