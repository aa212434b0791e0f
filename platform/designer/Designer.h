// SPDX-License-Identifier: MIT
#pragma once
// IDesigner: what editors reach of the designer that hosts them: the form being designed, the
// selection, and "the form was modified". The designer program implements it; tests implement
// it over a plain form.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/components/Classes.h"
#include "platform/designer/UndoStack.h"

namespace dsgn {

class IDesigner {
 public:
  virtual ~IDesigner() = default;

  // The root component being designed (the form); its owned components are the form's.
  virtual cmp::TComponent* GetRoot() const = 0;
  virtual std::vector<cmp::TPersistent*> GetSelections() const = 0;
  virtual void SelectComponent(cmp::TPersistent* Instance) = 0;
  // Tells the designer that the form changed: it refreshes its views and asks before closing.
  virtual void Modified() = 0;
  // Lets the user edit lines of text (a string list); false when cancelled. The default keeps
  // them and answers false, for hosts with no way to ask.
  virtual bool EditLines(const std::string& Title, std::vector<std::string>& Lines);
  // Brings the named property of the selection into view; the default does nothing.
  virtual void ShowProperty(const std::string& Name);
  // Makes Cmd, a change already made outside the form (a table row written), part of the
  // change the next Modified records, so undo takes it back with the form. The default drops
  // it (hosts without undo).
  virtual void RecordWith(std::unique_ptr<TDesignCommand> Cmd);
  // Asks whether to go on despite Warning; the default answers yes (hosts with no way to ask).
  virtual bool Confirm(const std::string& Warning);
  // The names of components the form's code uses (the form class's published fields): these
  // are not renamed or deleted without a warning. Default: the fields of the root's class.
  virtual std::vector<std::string> CodeFields() const;

  // The form's components (and the form itself) that are of class Cls, in the form's order.
  std::vector<cmp::TComponent*> GetComponents(const cmp::TClassInfo& Cls) const;
  // The form's component of that name, or the form when it is the form's name; ignoring case.
  cmp::TComponent* GetComponent(std::string_view Name) const;
};

// The warning before Action ("Renaming", "Deleting") a component that the form's code uses as a
// published field, naming the field; empty when the code does not use it.
std::string CodeFieldWarning(const IDesigner& Designer, const cmp::TComponent& Component,
                             const std::string& Action);

}  // namespace dsgn
