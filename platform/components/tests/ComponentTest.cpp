// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "TestClasses.h"
#include "platform/components/TextUtils.h"
#include "platform/components/TypeInfo.h"

using namespace cmp;
using namespace cmptest;

namespace {

// Records the order in which components are destroyed.
std::vector<std::string>* gDestroyed = nullptr;
class TLogged : public TComponent {
 public:
  using TComponent::TComponent;
  ~TLogged() override {
    // The derived destructor runs before the base one, so the name can still be read here. The
    // null check lets an instance die while no test is logging.
    if (gDestroyed) gDestroyed->push_back(GetName());
  }
};

TEST(TComponentTest, OwnerFreesChildrenLastCreatedFirst) {
  std::vector<std::string> log;
  gDestroyed = &log;
  {
    // The inner scope ends the owner while gDestroyed still points at the live log, so the
    // children can write to it before the pointer is reset.
    TComponent owner(nullptr);
    for (const char* n : {"a", "b", "c"}) (new TLogged(&owner))->SetName(n);
    EXPECT_EQ(owner.ComponentCount(), 3);
  }
  gDestroyed = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));
}

TEST(TComponentTest, DuplicateNameRaisesIgnoringCase) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  a->SetName("Button1");
  auto* b = new TComponent(&owner);
  EXPECT_THROW(b->SetName("BUTTON1"), EComponentError);
  // A name may not begin with a digit. After both refusals b can still take a valid name.
  EXPECT_THROW(b->SetName("1abc"), EComponentError);
  b->SetName("Button2");
  a->SetName("button1");  // renaming itself in other case is fine
  EXPECT_EQ(owner.FindComponent("BUTTON2"), b);
  EXPECT_EQ(owner.FindComponent("none"), nullptr);
  EXPECT_EQ(owner.FindComponent(""), nullptr);
}

TEST(TComponentTest, DestroyingReferencedSiblingClearsReference) {
  TComponent owner(nullptr);
  auto* holder = new TRefHolder(&owner);
  auto* target = new TComponent(&owner);
  auto* other = new TRefHolder(&owner);
  holder->SetRef(target);
  delete target;
  EXPECT_EQ(holder->GetRef(), nullptr);
  // Every sibling hears the removal through the owner.
  ASSERT_EQ(other->removals.size(), 1u);
  EXPECT_EQ(other->removals[0], target);
  // Three children were created and one deleted; the owner has dropped the deleted one from its
  // count.
  EXPECT_EQ(owner.ComponentCount(), 2);
}

TEST(TComponentTest, FreeNotificationAcrossOwners) {
  TComponent formA(nullptr);
  auto* holder = new TRefHolder(&formA);
  {
    // formB frees target at the closing brace. The holder belongs to formA and is no sibling, so
    // its reference needs a link across owners to be cleared.
    TComponent formB(nullptr);
    auto* target = new TComponent(&formB);
    holder->SetRef(target);
  }
  EXPECT_EQ(holder->GetRef(), nullptr);
  // The holder dying first leaves nothing dangling in the target's list.
  TComponent formC(nullptr);
  auto* target = new TComponent(&formC);
  holder->SetRef(target);
  delete holder;
  delete target;  // would touch the freed holder if the link were kept
  SUCCEED();
}

TEST(TComponentTest, StateFlags) {
  TComponent owner(nullptr);
  auto* c = new TComponent(&owner);
  // The flag must reach a child that already exists as well as one created afterwards.
  owner.SetDesigning(true);
  EXPECT_TRUE(c->IsDesigning());
  auto* late = new TComponent(&owner);
  EXPECT_TRUE(late->IsDesigning());
  owner.BeginLoading();
  EXPECT_TRUE(c->IsLoading());
  // Loading begun on the owner reached the child; the child's own Loaded call ends it there.
  c->Loaded();
  EXPECT_FALSE(c->IsLoading());
}

TEST(TypeInfoTest, PropertiesByName) {
  TComponent owner(nullptr);
  auto* w = new TWidget(&owner);
  // The property is registered as Caption, so the lower-case spelling shows that lookup ignores
  // case.
  SetPropValue(*w, "caption", TValue(std::string("Hello")));
  SetPropValue(*w, "Visible", TValue(int64_t{0}));  // Booleans take ordinals
  SetPropValue(*w, "Mode", TValue(std::string("mdOn")));
  EXPECT_EQ(w->GetCaption(), "Hello");
  EXPECT_FALSE(w->GetVisible());
  EXPECT_EQ(w->GetMode(), mdOn);
  EXPECT_EQ(std::get<int64_t>(GetPropValue(*w, "Width")), 100);
  EXPECT_THROW(SetPropValue(*w, "Width", TValue(std::string("x"))), EInvalidCast);
  EXPECT_THROW(GetPropValue(*w, "Nope"), EPropertyError);
  EXPECT_TRUE(HasStoredProperty(*w, "Visible"));
  // Secret is registered with Stored(false), so it does not count as stored although it is
  // published.
  EXPECT_FALSE(HasStoredProperty(*w, "Secret"));
  EXPECT_FALSE(HasStoredProperty(*w, "ReadOnly"));
  EXPECT_TRUE(w->InheritsFrom(TRefHolder::StaticClass()));
  EXPECT_TRUE(w->InheritsFrom("TComponent"));
  EXPECT_EQ(w->ClassName(), "TWidget");
  EXPECT_EQ(FindClass("TWidget"), &TWidget::StaticClass());
  // Declared order, base first.
  const auto& props = TWidget::StaticClass().Properties;
  EXPECT_EQ(props[0].Name, "Tag");
  EXPECT_EQ(props[1].Name, "Ref");
  EXPECT_EQ(props[2].Name, "Caption");
}

TEST(TCollectionTest, ItemsAndAssign) {
  TCollection a(TItem::StaticClass());
  auto* x = static_cast<TItem*>(a.Add());
  x->SetTitle("x");
  auto* z = static_cast<TItem*>(a.Add());
  z->SetTitle("z");
  // Inserting at 1 puts the new item between x and z, giving the order x, y, z.
  auto* y = static_cast<TItem*>(a.Insert(1));
  y->SetTitle("y");
  y->FNames.Add("edName");
  EXPECT_EQ(a.Count(), 3);
  EXPECT_EQ(y->GetIndex(), 1);
  EXPECT_EQ(a.Items(2)->GetDisplayName(), "z");
  EXPECT_EQ(y->GetOwner(), &a);
  TCollection b(TItem::StaticClass());
  b.Assign(&a);
  ASSERT_EQ(b.Count(), 3);
  // TItem::Assign copies the name list too, so the nested text arrives in the second collection.
  EXPECT_EQ(static_cast<TItem*>(b.Items(1))->FNames[0], "edName");
  a.Delete(0);
  EXPECT_EQ(a.Count(), 2);
  // Deleting x at 0 moves y from index 1 to 0, so an item's index follows its current position.
  EXPECT_EQ(y->GetIndex(), 0);
  delete y;  // an item freed directly leaves its collection
  EXPECT_EQ(a.Count(), 1);
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
  EXPECT_THROW(a.Items(0), EListError);
  // Items without a copy operation cannot be assigned.
  TCollection plain(TCollectionItem::StaticClass());
  plain.Add();
  TCollection other(TCollectionItem::StaticClass());
  EXPECT_THROW(other.Assign(&plain), EConvertError);
}

}  // namespace

namespace {

TEST(TComponentTest, FindComponentAgreesWithAPlainSearchThroughRenamesAndRemovals) {
  // Past a few components the owner finds them by an index of folded names: checked against
  // a walk over them on random additions, renames and deletions.
  TComponent owner(nullptr);
  uint64_t state = 12345;
  auto next = [&](uint64_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % n;
  };
  auto name = [&] { return std::string(next(2) ? "Edit" : "EDIT") + std::to_string(next(60)); };
  for (int step = 0; step < 3000; ++step) {
    const uint64_t op = next(10);
    if (op < 5 || owner.ComponentCount() == 0) {
      auto* c = new TComponent(nullptr);
      try {
        c->SetName(name());
        owner.InsertComponent(c);
      } catch (const EComponentError&) {
        delete c;
      }
    } else if (op < 8) {
      try {
        owner.Components(static_cast<int>(next(owner.ComponentCount())))->SetName(name());
      } catch (const EComponentError&) {
      }
    } else {
      delete owner.Components(static_cast<int>(next(owner.ComponentCount())));
    }
    const std::string probe = name();
    TComponent* plain = nullptr;
    for (int i = 0; i < owner.ComponentCount(); ++i)
      if (SameText(owner.Components(i)->GetName(), probe)) plain = owner.Components(i);
    ASSERT_EQ(owner.FindComponent(probe), plain) << probe << " at step " << step;
  }
}

TEST(TComponentTest, AnIndexedOwnerFindsNamesAsAPlainSearchDoes) {
  // Folding as SameText does: the Kelvin sign folds to k; other non-ASCII names none.
  for (int count : {4, 40}) {
    TComponent owner(nullptr);
    for (int i = 0; i < count; ++i) (new TComponent(&owner))->SetName("Kabel" + std::to_string(i));
    EXPECT_EQ(owner.FindComponent("\xE2\x84\xAA" "abel3"), owner.Components(3)) << count;
    EXPECT_EQ(owner.FindComponent("KABEL3\xC3\xA4"), nullptr) << count;
    EXPECT_EQ(owner.FindComponent("kabel" + std::to_string(count - 1)), owner.Components(count - 1));
  }
}

}  // namespace
