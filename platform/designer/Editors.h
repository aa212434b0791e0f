// SPDX-License-Identifier: MIT
#pragma once
// The editor base classes that packages derive from. The designer creates editors for the
// current selection and frees them; an editor holds no state beyond what it edits.
//
//   class TMyProperty : public dsgn::TStringProperty {
//    public:
//     using TStringProperty::TStringProperty;
//     dsgn::TPropertyAttributes GetAttributes() override { return {dsgn::paValueList}; }
//     void GetValues(const dsgn::TGetStrProc& Proc) override { Proc("a"); Proc("b"); }
//   };
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/components/Classes.h"
#include "platform/designer/Designer.h"

namespace dsgn {

// What the object inspector offers for a property; the ordinals are fixed.
enum TPropertyAttribute {
  paValueList = 0,      // a drop-down list of GetValues
  paSubProperties = 1,  // an expandable list of sub-properties (GetProperties)
  paDialog = 2,         // a "..." button that runs Edit
  paMultiSelect = 3,    // shown when several components are selected
  paAutoUpdate = 4,     // SetValue on every keystroke
  paSortList = 5,       // the designer sorts the drop-down list
  paReadOnly = 6,       // the value text cannot be typed
  paRevertable = 7,     // the value can be reverted to the inherited one
};

// What a property editor offers (a value list, a dialog, sub-properties), as a set.
class TPropertyAttributes {
 public:
  constexpr TPropertyAttributes() = default;
  constexpr TPropertyAttributes(std::initializer_list<TPropertyAttribute> list) {
    for (TPropertyAttribute a : list) FBits |= 1u << a;
  }
  constexpr bool Contains(TPropertyAttribute a) const { return FBits & (1u << a); }
  constexpr TPropertyAttributes operator+(TPropertyAttribute a) const {
    TPropertyAttributes r = *this;
    r.FBits |= 1u << a;
    return r;
  }
  constexpr TPropertyAttributes operator-(TPropertyAttribute a) const {
    TPropertyAttributes r = *this;
    r.FBits &= ~(1u << a);
    return r;
  }
  constexpr bool operator==(const TPropertyAttributes&) const = default;
  constexpr unsigned Bits() const { return FBits; }

 private:
  unsigned FBits = 0;
};

using TGetStrProc = std::function<void(const std::string& Value)>;

// Edits one property of every selected object at once. Reads come from the first object;
// writes go to all and then tell the designer that the form was modified.
class TPropertyEditor {
 public:
  TPropertyEditor(IDesigner* ADesigner, std::vector<cmp::TPersistent*> AObjects,
                  const cmp::TPropInfo& AProp);
  TPropertyEditor(const TPropertyEditor&) = delete;
  TPropertyEditor& operator=(const TPropertyEditor&) = delete;
  virtual ~TPropertyEditor() = default;

  virtual bool AllEqual();
  virtual void Edit();
  virtual TPropertyAttributes GetAttributes();
  virtual std::string GetValue();
  virtual void SetValue(const std::string& Value);
  // Feeds the drop-down list, one value per call.
  virtual void GetValues(const TGetStrProc& Proc);
  // Editors of the sub-properties (paSubProperties); none by default.
  virtual std::vector<std::unique_ptr<TPropertyEditor>> GetProperties();

  IDesigner* Designer() const { return FDesigner; }
  const std::string& GetName() const { return FProp->Name; }
  const cmp::TPropInfo& PropInfo() const { return *FProp; }
  int PropCount() const { return static_cast<int>(FObjects.size()); }
  cmp::TPersistent* GetComponent(int Index) const { return FObjects.at(Index); }
  const std::vector<cmp::TPersistent*>& Objects() const { return FObjects; }

  // Typed access; Index picks the selected object, writes go to all of them.
  cmp::TValue GetPropValue(int Index = 0) const;
  void SetPropValue(const cmp::TValue& Value);
  std::string GetStrValue(int Index = 0) const;
  void SetStrValue(const std::string& Value);
  int64_t GetOrdValue(int Index = 0) const;
  void SetOrdValue(int64_t Value);
  cmp::TObject* GetObjectValue(int Index = 0) const;

 protected:
  void NotifyModified();

 private:
  IDesigner* FDesigner;                     // not owned; outlives the editor
  std::vector<cmp::TPersistent*> FObjects;  // not owned; the selection being edited
  const cmp::TPropInfo* FProp;              // lives in the class registry
};

// Text properties: the value is the text itself.
class TStringProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  bool AllEqual() override;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;
};

// The property editor of integer properties.
class TIntegerProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  bool AllEqual() override;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  // Raises cmp::EPropertyError for text that is not a whole number.
  void SetValue(const std::string& Value) override;
};

// The property editor of floating-point properties.
class TFloatProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  bool AllEqual() override;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;
};

// Enumerations and Booleans: a sorted drop-down list of the value names.
class TEnumProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  bool AllEqual() override;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  // Takes a value name (ignoring case); anything else raises cmp::EPropertyError.
  void SetValue(const std::string& Value) override;
  void GetValues(const TGetStrProc& Proc) override;

 private:
  std::vector<std::string> Names() const;
};

// A reference to another component: a drop-down list of the form's components that fit.
class TComponentProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  bool AllEqual() override;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  // An empty text clears the reference; a name that no fitting component has raises.
  void SetValue(const std::string& Value) override;
  void GetValues(const TGetStrProc& Proc) override;
};

// An event, shown as the name of its handler; the drop-down offers the handler names the form
// already uses for events of the same kind.
class TMethodProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  bool AllEqual() override;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  // Takes an identifier or an empty text (no handler).
  void SetValue(const std::string& Value) override;
  void GetValues(const TGetStrProc& Proc) override;
};

// An owned object stored inside (a font, a binding): its properties are sub-properties.
class TClassProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  std::vector<std::unique_ptr<TPropertyEditor>> GetProperties() override;
};

// A collection: shows its class; its items are edited by the editors a package registers.
class TCollectionProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
};

// A string list, edited as lines through the designer.
class TStringsProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void Edit() override;
};

// The component's name. References point at the component and follow it; what keeps it by name
// follows through the rename handlers (Registry.h). A name the form's code uses is changed only
// after the designer's Confirm.
class TComponentNameProperty : public TStringProperty {
 public:
  using TStringProperty::TStringProperty;
  TPropertyAttributes GetAttributes() override;
  void SetValue(const std::string& Value) override;
  // The property "Name" that the inspector shows first.
  static const cmp::TPropInfo& Info();
};

// Edits a component as a whole: context-menu verbs and the double-click.
class TComponentEditor {
 public:
  TComponentEditor(cmp::TComponent* AComponent, IDesigner* ADesigner);
  TComponentEditor(const TComponentEditor&) = delete;
  TComponentEditor& operator=(const TComponentEditor&) = delete;
  virtual ~TComponentEditor() = default;

  virtual void Edit();
  virtual void ExecuteVerb(int Index);
  virtual std::string GetVerb(int Index);
  virtual int GetVerbCount();

  cmp::TComponent* Component() const { return FComponent; }
  IDesigner* Designer() const { return FDesigner; }

 private:
  cmp::TComponent* FComponent;  // not owned; the component being designed
  IDesigner* FDesigner;         // not owned
};

// Edit offers each property of the component to EditProperty, first to last, until one sets
// Continue to false. The default EditProperty stops at the first of the usual events
// (OnClick, OnAsyncClick, OnChange, OnCreate) and asks the designer to show it.
class TDefaultEditor : public TComponentEditor {
 public:
  using TComponentEditor::TComponentEditor;
  void Edit() override;

 protected:
  virtual void EditProperty(TPropertyEditor& Prop, bool& Continue);
};

}  // namespace dsgn
