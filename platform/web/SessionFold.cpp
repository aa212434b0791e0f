// SPDX-License-Identifier: MIT
#include "platform/web/SessionFold.h"

#include <optional>

#include "platform/components/Classes.h"
#include "platform/components/Collections.h"
#include "platform/components/StringList.h"
#include "platform/data/DataSet.h"
#include "platform/web/AppForm.h"

namespace web {

namespace {

using cmp::TComponent;
using cmp::TObject;
using cmp::TPropInfo;
using cmp::TPropKind;
using cmp::TValue;

// Where c sits under root, by component index at each level; none when outside it.
std::optional<std::vector<int>> PathOf(const TComponent* c, const TComponent* root) {
  // The walk goes up through the owners and puts each index in front, so the path reads from the
  // root down: {0, 2} is the third component of the root's first one. The root itself has the
  // empty path.
  std::vector<int> path;
  for (; c && c != root; c = c->Owner()) path.insert(path.begin(), c->ComponentIndex());
  // Here c is null: the owners ran out without meeting root.
  if (c != root) return std::nullopt;
  return path;
}

// Undoes PathOf on another instance of the form. An empty path gives root, and an index out of
// range gives null.
TComponent* AtPath(TComponent* root, const std::vector<int>& path) {
  TComponent* c = root;
  for (int i : path) {
    if (!c || i < 0 || i >= c->ComponentCount()) return nullptr;
    c = c->Components(i);
  }
  return c;
}

// Walks two objects of one class side by side, keeping the properties that differ; false when
// a difference cannot be kept.
class TDiffer {
 public:
  // Each side keeps its own root, because a component reference is compared by its place in its
  // own form and not by its address.
  TDiffer(const TComponent& nowRoot, const TComponent& freshRoot, std::vector<TFoldedForm::TChange>& out)
      : FNowRoot(nowRoot), FFreshRoot(freshRoot), FOut(out) {}

  // Class, child count and name must agree at each level, since a change is stored by index alone
  // and must lead to the matching component in a form built later. A component's own changes are
  // recorded before those of its children. On false, the changes found so far stay in FOut and the
  // caller has to drop them.
  bool Components(const TComponent& now, const TComponent& fresh, std::vector<int>& path) {
    if (&now.ClassInfo() != &fresh.ClassInfo() || now.ComponentCount() != fresh.ComponentCount() ||
        now.GetName() != fresh.GetName())
      return false;
    if (!DataSets(now, fresh)) return false;
    std::vector<int> props;
    if (!Object(now, fresh, path, props)) return false;
    for (int i = 0; i < now.ComponentCount(); ++i) {
      path.push_back(i);
      bool ok = Components(*now.Components(i), *fresh.Components(i), path);
      path.pop_back();
      if (!ok) return false;
    }
    return true;
  }

 private:
  // An open data set's place is not a property: it must be where a fresh one stands.
  static bool DataSets(const TComponent& now, const TComponent& fresh) {
    auto* a = dynamic_cast<const db::TDataSet*>(&now);
    if (!a) return true;
    // The cast holds because Components has already found both classes the same.
    auto* b = static_cast<const db::TDataSet*>(&fresh);
    if (a->State() != b->State()) return false;
    if (a->State() == db::dsInactive) return true;
    // A data set being edited or inserted into refuses the fold, even if the fresh one is in that
    // same state.
    return a->State() == db::dsBrowse && a->GetBookmark() == b->GetBookmark();
  }

  // One class means one property list, so index i names the same property on both sides. The
  // indexes pile up in props: {4, 2} is property 2 of the object that property 4 holds.
  bool Object(const TObject& now, const TObject& fresh, const std::vector<int>& path, std::vector<int>& props) {
    if (&now.ClassInfo() != &fresh.ClassInfo()) return false;
    const auto& list = now.ClassInfo().Properties;
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
      props.push_back(i);
      bool ok = Property(list[i], now, fresh, path, props);
      props.pop_back();
      if (!ok) return false;
    }
    return true;
  }

  bool Property(const TPropInfo& p, const TObject& now, const TObject& fresh, const std::vector<int>& path,
                std::vector<int>& props) {
    switch (p.Kind) {
      case TPropKind::Event:
        // Only whether a handler is set is compared. One set or cleared since creation stops the
        // fold, as a change has no form for a handler.
        return p.EventAssigned(now) == p.EventAssigned(fresh);
      case TPropKind::Nested: {
        auto* a = std::get<TObject*>(p.Get(now));
        auto* b = std::get<TObject*>(p.Get(fresh));
        if (!a || !b) return a == b;
        return Object(*a, *b, path, props);
      }
      case TPropKind::Strings: {
        auto* a = dynamic_cast<cmp::TStringList*>(std::get<TObject*>(p.Get(now)));
        auto* b = dynamic_cast<cmp::TStringList*>(std::get<TObject*>(p.Get(fresh)));
        if (!a || !b) return a == b;
        std::string text = a->GetText();
        if (text != b->GetText()) FOut.push_back({path, props, {}, std::move(text)});
        return true;
      }
      case TPropKind::Collection: {
        auto* a = dynamic_cast<cmp::TCollection*>(std::get<TObject*>(p.Get(now)));
        auto* b = dynamic_cast<cmp::TCollection*>(std::get<TObject*>(p.Get(fresh)));
        if (!a || !b) return a == b;
        // A change can set a property of an existing item but cannot add or remove items, so
        // differing counts end the fold.
        if (a->Count() != b->Count()) return false;
        for (int i = 0; i < a->Count(); ++i) {
          // The item's index goes between the collection's and the item's property: {4, 1, 2} is
          // property 2 of item 1 in the collection of property 4. Target reads it back in this
          // order.
          props.push_back(i);
          bool ok = Object(*a->Items(i), *b->Items(i), path, props);
          props.pop_back();
          if (!ok) return false;
        }
        return true;
      }
      case TPropKind::ComponentRef: {
        auto* a = dynamic_cast<TComponent*>(std::get<TObject*>(p.Get(now)));
        auto* b = dynamic_cast<TComponent*>(std::get<TObject*>(p.Get(fresh)));
        // {-1} stands for no component. The empty path could not, as it already means the form
        // itself.
        auto pa = a ? PathOf(a, &FNowRoot) : std::optional<std::vector<int>>(std::vector<int>{-1});
        auto pb = b ? PathOf(b, &FFreshRoot) : std::optional<std::vector<int>>(std::vector<int>{-1});
        if (!pa || !pb) return a == b;  // outside the form: only the very same one
        if (*pa == *pb) return true;
        // The reference differs, and Unfold would have no way to set it.
        if (p.ReadOnly()) return false;
        FOut.push_back({path, props, std::move(*pa), {}});
        return true;
      }
      default: {
        TValue a = p.Get(now);
        if (a == p.Get(fresh)) return true;
        if (p.ReadOnly()) return false;  // made from other state, which differs
        FOut.push_back({path, props, {}, std::move(a)});
        return true;
      }
    }
  }

  const TComponent& FNowRoot;
  const TComponent& FFreshRoot;
  std::vector<TFoldedForm::TChange>& FOut;
};

// The object the change's property list leads to from c, and the property to set on it.
const TPropInfo* Target(TObject*& obj, const std::vector<int>& props) {
  // Follows props as Object and Property built it, moving obj to each holder in turn. The last
  // index is not followed: it names the property to set on the obj reached. An empty list, or a
  // step that does not fit, gives null.
  for (size_t k = 0; k < props.size(); ++k) {
    const auto& list = obj->ClassInfo().Properties;
    if (props[k] < 0 || props[k] >= static_cast<int>(list.size())) return nullptr;
    const TPropInfo& p = list[props[k]];
    if (k + 1 == props.size()) return &p;
    auto* next = std::get<TObject*>(p.Get(*obj));
    if (!next) return nullptr;
    if (p.Kind == TPropKind::Collection) {
      auto* coll = dynamic_cast<cmp::TCollection*>(next);
      // A collection takes two indexes, so this extra step reads the item's. A list that ends
      // there names an item and no property, and is refused.
      ++k;
      if (!coll || props[k] < 0 || props[k] >= coll->Count() || k + 1 == props.size()) return nullptr;
      next = coll->Items(props[k]);
    } else if (p.Kind != TPropKind::Nested) {
      return nullptr;
    }
    obj = next;
  }
  return nullptr;
}

size_t VectorBytes(const std::vector<int>& v) { return v.capacity() * sizeof(int); }

}  // namespace

std::unique_ptr<TFoldedForm> TFoldedForm::Fold(const TIWAppForm& now, const TIWAppForm& fresh,
                                               std::string state) {
  auto out = std::make_unique<TFoldedForm>();
  out->FClass = &now.ClassInfo();
  out->FToken = now.Token();
  out->FState = std::move(state);
  std::vector<int> path;
  try {
    // On failure the changes gathered so far go away with out, so a caller gets a complete fold or
    // null.
    if (!TDiffer(now, fresh, out->FChanges).Components(now, fresh, path)) return nullptr;
  } catch (const std::exception&) {
    return nullptr;  // a property that cannot be read now is no state to keep
  }
  // Bytes counts capacity, so the spare room left by growth would be held and charged for as long
  // as the session stays folded.
  out->FChanges.shrink_to_fit();
  return out;
}

bool TFoldedForm::Unfold(TIWAppForm& form) const {
  // Index paths only mean something within the class they were recorded from.
  if (&form.ClassInfo() != FClass) return false;
  // Changes are applied in the order they were recorded. A false return leaves the earlier ones
  // applied and the token not adopted, so the form is then neither fresh nor restored.
  for (const TChange& c : FChanges) {
    TObject* obj = AtPath(&form, c.Path);
    const TPropInfo* p = obj ? Target(obj, c.Props) : nullptr;
    if (!p) return false;
    if (p->Kind == TPropKind::Strings) {
      auto* list = dynamic_cast<cmp::TStringList*>(std::get<TObject*>(p->Get(*obj)));
      if (!list) return false;
      // The text goes into the list the form already holds; the list object is not replaced.
      list->SetText(std::get<std::string>(c.Value));
    } else if (p->Kind == TPropKind::ComponentRef) {
      // The path is resolved in the new form, so the reference leads to the counterpart of the old
      // component. {-1} clears it, while a path that leads nowhere fails on the next line instead
      // of passing for a cleared reference.
      TComponent* ref = c.RefPath == std::vector<int>{-1} ? nullptr : AtPath(&form, c.RefPath);
      if (!ref && c.RefPath != std::vector<int>{-1}) return false;
      cmp::SetPropValue(*obj, *p, static_cast<TObject*>(ref));
    } else {
      cmp::SetPropValue(*obj, *p, c.Value);
    }
  }
  form.AdoptToken(FToken);
  // The form's own state comes last, so UnfoldState finds the properties and the token in place.
  // It is not called when Fold was given an empty state.
  if (!FState.empty()) form.UnfoldState(FState);
  return true;
}

// An estimate from capacities, not lengths. The changes' fixed parts are counted once through
// FChanges, so the loop adds only what each one holds outside itself: a path with room for two
// 4-byte indexes adds 8.
size_t TFoldedForm::Bytes() const {
  size_t n = sizeof(*this) + FToken.capacity() + FState.capacity() +
             FChanges.capacity() * sizeof(TChange);
  for (const TChange& c : FChanges) {
    n += VectorBytes(c.Path) + VectorBytes(c.Props) + VectorBytes(c.RefPath);
    if (auto* s = std::get_if<std::string>(&c.Value)) n += s->capacity();
  }
  return n;
}

}  // namespace web
