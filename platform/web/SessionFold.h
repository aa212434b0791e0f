// SPDX-License-Identifier: MIT
#pragma once
// Folding an idle session: its forms are freed and only what sets them apart from a freshly
// built session is kept (the form's class and token, and the published properties whose values
// differ), so that the next request builds the session again from its form file and gets the
// same state back. A form folds only when its class says its whole state is in its published
// properties (TIWAppForm::CanFold) and nothing else differs from a fresh one.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/components/TypeInfo.h"

namespace web {

class TIWAppForm;

// What a folded session keeps of its form.
class TFoldedForm {
 public:
  // A property value as it was, on the component found by its place under the form (each
  // step an index among the owner's components), inside nested objects by property index.
  struct TChange {
    std::vector<int> Path;      // component, by index at each level of owners
    std::vector<int> Props;     // property indexes, nested objects first, the value's last
    std::vector<int> RefPath;   // ComponentRef: the referenced component's path; {-1}: none
    cmp::TValue Value;          // scalars and string lists (as their text)
  };

  // The differences between `now` and `fresh` (a form of the same class just built for the
  // same session); null when a difference cannot be kept (a changed collection's size, an
  // event, a data set moved or editing, a reference outside the form, another structure).
  // state: what `now` keeps beyond its properties (TIWAppForm::FoldState), which `fresh` was
  // given already.
  static std::unique_ptr<TFoldedForm> Fold(const TIWAppForm& now, const TIWAppForm& fresh,
                                           std::string state = {});
  // Gives `form` (freshly built) the folded state: the properties, the token, then the form's
  // own state (TIWAppForm::UnfoldState); false when its structure differs from the folded
  // form's (the form file changed), and the form is then as built.
  bool Unfold(TIWAppForm& form) const;

  const cmp::TClassInfo* FormClass() const { return FClass; }
  const std::string& Token() const { return FToken; }
  // What it holds, roughly, in bytes.
  size_t Bytes() const;
  size_t ChangeCount() const { return FChanges.size(); }

 private:
  const cmp::TClassInfo* FClass = nullptr;
  std::string FToken;
  std::string FState;
  std::vector<TChange> FChanges;
};

}  // namespace web
