// SPDX-License-Identifier: MIT
#pragma once
// The one writer of form files (format: FormFile.h). The run time writes with it as it stands;
// the designer subclasses it to keep the file's own layout (its order and spelling) for what
// did not change.
//
//   std::string text = cmp::TFormWriter(root).Write().dump(2);
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/components/FormReader.h"

namespace cmp {

// Writes a root component and its owned components as a form file, stored properties only.
class TFormWriter {
 public:
  // Indexes the components placed in each other once; the root must not change while the
  // writer lives.
  explicit TFormWriter(const TComponent& Root);
  virtual ~TFormWriter();
  TFormWriter(const TFormWriter&) = delete;
  TFormWriter& operator=(const TFormWriter&) = delete;

  // The root with its components. Raises EWriteError for components placed in each other
  // deeper than a form file may nest, naming the component.
  TFormNode Write();
  // The text Write().dump(Indent) gives, written as it goes: one component's node at a time
  // is held, not the whole form's. PutChildren gets a gap for each component inside, and the
  // components are written where it puts them ("components").
  std::string WriteText(unsigned Indent = 2);

  // Stored values that differ from their defaults, in declared order (empty texts are not
  // written); references by name, events by handler name.
  TFormNode Properties(const TObject& Obj) const;
  // The root's components placed directly in Parent (the root: those placed in none of the
  // root's), in the root's order.
  const std::vector<TComponent*>& Placed(const TComponent* Parent) const;
  const TComponent& Root() const { return FRoot; }

 protected:
  // The components written inside Parent, in order. Default: Placed(Parent).
  virtual std::vector<TComponent*> Children(const TComponent& Parent) const;
  // Comp's node without its components. Default: class, name (when it has one), properties
  // (when there are any).
  virtual TFormNode Node(const TComponent& Comp) const;
  // Puts the nodes of the components placed in Comp into its node. Default: "components"
  // when there are any.
  virtual void PutChildren(TFormNode& Node, const TComponent& Comp, TFormNode Kids) const;
  // The handler name an event is written with; empty: not written. Default: the name the
  // event was read with, while the event is assigned.
  virtual std::string EventName(const TObject& Obj, const TPropInfo& Prop) const;

 private:
  bool Value(const TObject& Obj, const TPropInfo& P, TFormNode& Out) const;

  const TComponent& FRoot;
  std::unordered_map<const TComponent*, std::vector<TComponent*>> FPlaced;
};

// The parent a component is written and shown in: its parent component when that is one of
// the root's, else the root.
const TComponent* PlacedIn(const TComponent& Comp, const TComponent& Root);

}  // namespace cmp
