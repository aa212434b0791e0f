// SPDX-License-Identifier: MIT
#pragma once
// TFormDocument: a form file open for designing. Its components are created through the class
// registry in designing state: no handler is bound or run, and no component's own Loaded runs,
// so no data set opens and no policy loads. Saving writes only what changed into the file's
// own text: what was not edited keeps its place and spelling, so a file opened and saved
// without edits is unchanged byte for byte.
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/components/Classes.h"
#include "platform/components/FormWriter.h"

namespace dsgn {

// A form file that cannot be read or written; says where: the file, the component, the
// property (each may be empty).
class EDesignError : public cmp::Exception {
 public:
  EDesignError(std::string File, std::string Component, std::string Property,
               const std::string& What);
  const std::string& File() const { return FFile; }
  const std::string& Component() const { return FComponent; }
  const std::string& Property() const { return FProperty; }

 private:
  std::string FFile, FComponent, FProperty;
};

class TFormDocument {
 public:
  // Reads a form file; raises EDesignError and creates nothing when any part of it fails.
  static std::unique_ptr<TFormDocument> Open(const std::string& Path);
  static std::unique_ptr<TFormDocument> FromText(const std::string& Text,
                                                 const std::string& FileName);
  TFormDocument(const TFormDocument&) = delete;
  TFormDocument& operator=(const TFormDocument&) = delete;
  ~TFormDocument();

  // The form; its owned components are the form's components. Owned by the document.
  cmp::TComponent* Root() const { return FRoot; }
  // The class the file names for the form (which may be one no package knows).
  const std::string& FormClassName() const { return FFormClass; }
  const std::string& FileName() const { return FFileName; }

  // The file's text as it would be saved now.
  std::string Write() const;
  // Whether saving would change the file.
  bool IsModified() const { return Write() != FSavedText; }
  // Writes the file (to Path, or the document's file when empty) and makes Path the
  // document's file. Raises EDesignError for a read-only or unwritable file; the model and
  // its unsaved state stay as they were.
  void SaveToFile(const std::string& Path = {});

  // A new component of class Cls placed in Parent (the form when null or not a container),
  // named after its class; raises cmp::Exception when Cls cannot be created.
  cmp::TComponent* AddComponent(const cmp::TClassInfo& Cls, cmp::TComponent* Parent);
  // Frees the component and every component placed in it.
  void DeleteComponent(cmp::TComponent* Component);
  // The components placed directly in Parent (the form: those with no parent), in the order
  // the file lists them, then new ones in creation order.
  std::vector<cmp::TComponent*> ChildrenOf(const cmp::TComponent* Parent) const;

  // The whole design state; Restore recreates the components from it. Undo does not use
  // these (it records what changed, see TState); they remain for tests and tools.
  std::string Snapshot() const;
  void Restore(const std::string& Snapshot);

  // What undo keeps of one component: enough to make it again or to put it back as it was.
  struct TState {
    int Id = -1;  // the document's id of the component; 0 is the form
    std::string Class, Name;
    int Parent = 0;      // the id of the component it is placed in; 0 is the form
    std::string Props;   // its stored properties, as form-file JSON text
    bool operator==(const TState&) const = default;
  };
  // The form and every component, in the form's order; one pass over the form.
  std::vector<TState> States() const;
  // The states of the given components only; cost grows with their number, not the form's.
  std::vector<TState> StatesOf(const std::vector<cmp::TComponent*>& Components) const;
  // Makes the components of Put that are missing (with their ids), removes those of Remove,
  // then puts every component of Put back in its parent with its name and properties.
  // Raises EDesignError for a state that cannot be read.
  void ApplyStates(const std::vector<TState>& Put, const std::vector<int>& Remove);
  // The id of a component of the form (0 for the form, -1 for none) and back.
  int IdOf(const cmp::TComponent* c) const;
  cmp::TComponent* ById(int Id) const;
  // An id no component has had, for a component about to be made through ApplyStates.
  int ReserveId() { return FNextId++; }
  // Forgets the index of children after a change the document did not make (a parent set
  // through the inspector); the next ChildrenOf builds it again.
  void Invalidate() const { FIndex.reset(); }

 private:
  struct TOrigin;
  class TReader;
  class TWriter;
  class TSnapshotWriter;
  TFormDocument();
  const cmp::TFormWriter& Index() const;
  void SetId(cmp::TComponent* c, int Id);
  // Kids (the components placed in Parent, in the form's order) in the file's order, then
  // the new ones.
  std::vector<cmp::TComponent*> InFileOrder(const cmp::TComponent* Parent,
                                            const std::vector<cmp::TComponent*>& Kids) const;
  void Rebase(const std::string& SavedText);
  // The text as it would be saved, in the layout (indent, final line break) of Original.
  std::string WriteLike(const std::string& Original) const;

  std::string FFileName;
  std::string FFormClass;
  std::string FSavedText;
  bool FSavedCanonical = false;  // the saved text is what WriteLike writes for it unchanged
  cmp::TComponent* FRoot = nullptr;  // owned
  std::unordered_map<const cmp::TComponent*, int> FIds;
  std::unordered_map<int, cmp::TComponent*> FById;
  int FNextId = 1;
  std::unordered_map<int, std::shared_ptr<TOrigin>> FOrigins;  // how the saved file wrote each component
  // The components placed in each, built on demand: finding a node's children is then a
  // look-up, not a scan of the form.
  mutable std::unique_ptr<cmp::TFormWriter> FIndex;
};

// The parent a designer shows a component in: its parent component when that is one of the
// form's, else the form.
cmp::TComponent* DesignParent(const cmp::TComponent* Component, const cmp::TComponent* Root);

}  // namespace dsgn
