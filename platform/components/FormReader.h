// SPDX-License-Identifier: MIT
#pragma once
// The one reader of form files (format: FormFile.h). The run time reads with it as it stands;
// the designer subclasses it and overrides the hooks where design time differs:
//
//   class TDesignReader : public cmp::TFormReader {
//     using TFormReader::TFormReader;
//     void ReadEvent(TObject& Obj, const TPropInfo& Prop, const std::string& Handler,
//                    const TFormPlace& At) override;  // keeps the name, binds nothing
//   };
//   TDesignReader(root).Read(cmp::ParseFormText(text));
//
// Every component read is owned by the root. A failed read raises through Fail (EReadError
// unless overridden) and frees every component it created.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/components/Classes.h"

namespace cmp {

using TFormNode = nlohmann::ordered_json;

// Nesting levels of a form file's text (objects and arrays) that are read; deeper is refused,
// so nothing reading or writing a form recurses without bound.
constexpr int kMaxFormNesting = 200;

// Parses a form file's text. Raises EReadError for text that is not JSON or nests deeper
// than kMaxFormNesting, naming the line and column.
TFormNode ParseFormText(std::string_view Text);

// Where a read failed.
struct TFormPlace {
  std::string Path;       // the components from the root down: "Form1.pnTop.btOK"
  std::string Component;  // the component's name, or its class when it has none
  std::string Property;   // inside the component: "Font.Size", "Items[0].Title"; may be empty
};

// Reads a form file into a root component and its owned components; the designer overrides its
// hooks.
class TFormReader {
 public:
  explicit TFormReader(TComponent& Root);
  virtual ~TFormReader();
  TFormReader(const TFormReader&) = delete;
  TFormReader& operator=(const TFormReader&) = delete;

  // Reads Doc into the root (the root's own "class" is checked by CheckRootClass). On success
  // every component read has been told Loaded; on failure none is left.
  void Read(const TFormNode& Doc);
  const TFormPlace& RootPlace() const { return FRootAt; }
  // Reads stored properties into one object of the root's form (a component already owned by
  // the root, or the root), resolving its references at once; raises like Read. The designer
  // puts a component back as it was with it.
  void ReadProperties(TObject& Obj, const TFormNode& Props, const std::string& Label);

  TComponent& Root() const { return FRoot; }
  // The components created so far, in file order.
  const std::vector<TComponent*>& Created() const { return FCreated; }

 protected:
  // Raises the error for a bad file; must throw. Default: EReadError
  // "Error reading PATH.PROP: WHAT".
  virtual void RaiseError(const TFormPlace& At, const std::string& What);
  // Refuses a file written for another class than the root's. Default: the root must be of the
  // file's class or derive from it.
  virtual void CheckRootClass(const std::string& FileClass);
  // A key of a component's object other than class, name, properties and components.
  virtual bool TakesKey(std::string_view Key) const;
  // Makes the component of a class; the reader names it and gives it to the root.
  virtual TComponent* CreateComponent(const TClassInfo& Cls);
  // Added to the message for a class nobody registered.
  virtual std::string UnknownClassHint() const { return {}; }
  // A component (or the root, Parent null) was made, named and placed in Parent; its
  // properties and the components inside it are read next, from Node.
  virtual void ComponentCreated(TComponent& /*Comp*/, const TFormNode& /*Node*/,
                                TComponent* /*Parent*/) {}
  // An event set to a handler name. Default: binds the root's published handler of that name.
  virtual void ReadEvent(TObject& Obj, const TPropInfo& Prop, const std::string& Handler,
                         const TFormPlace& At);
  // The component a reference names, once the whole file is read; null when none.
  virtual TComponent* FindReference(const std::string& Name);
  // After references: binds the root's published fields. A field without its component in
  // the file is an error naming both.
  virtual void BindFields();
  // Runs a component's Loaded once the whole file is read (the root first).
  virtual void Loaded(TComponent& Comp) { Comp.Loaded(); }

  [[noreturn]] void Fail(const TFormPlace& At, const std::string& What);
  // Runs f, turning any error it raises into Fail at At.
  template <class F>
  void Guard(const TFormPlace& At, F f) {
    try {
      f();
    } catch (const std::exception& e) {
      if (FFailed) throw;
      Fail(At, e.what());
    }
  }
  void SetValue(TObject& Obj, const TPropInfo& Prop, const TValue& Value, const TFormPlace& At);

 private:
  struct TFixup;
  struct TFrame;
  // Walks the tree with a stack of its own, refusing nesting past kMaxFormNesting.
  void ReadComponents(const TFormNode& Doc, const TFormPlace& RootAt);
  void ReadProps(TObject& Obj, const TFormNode& Props, const TFormPlace& At);
  void ReadProp(TObject& Obj, const TPropInfo& Prop, const TFormNode& Value, const TFormPlace& At);
  std::string TextMember(const TFormNode& Node, const char* Key, const TFormPlace& At);
  void CheckKeys(const TFormNode& Node, const TFormPlace& At);

  TComponent& FRoot;
  TFormPlace FRootAt;
  std::vector<TComponent*> FCreated;
  std::vector<TFixup> FFixups;
  bool FFailed = false;  // the error in flight is ours: Guard lets it pass
};

}  // namespace cmp
