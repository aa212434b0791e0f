// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "TestClasses.h"
#include "platform/components/ComponentRef.h"

using namespace cmp;
using namespace cmptest;

namespace {

static_assert(!std::is_copy_constructible_v<TComponentRef<TComponent>>);
static_assert(!std::is_copy_assignable_v<TComponentRef<TComponent>>);
static_assert(!std::is_move_constructible_v<TComponentRef<TComponent>>);

// Two references, the first with a callback that records what went.
class THolder : public TRefHolder {
 public:
  using TRefHolder::TRefHolder;
  TComponentRef<TComponent> A{this, [this](TComponent* gone) { cleared.push_back(gone); }};
  TComponentRef<TComponent> B{this};
  std::vector<TComponent*> cleared;
};

// Where the target lives relative to its holder.
enum class TPlace { Sibling, OtherOwner, NoOwner, OwnedByHolder };

struct TScene {
  std::unique_ptr<TComponent> formA = std::make_unique<TComponent>(nullptr);
  std::unique_ptr<TComponent> formB = std::make_unique<TComponent>(nullptr);
  THolder* holder = new THolder(formA.get());
  TRefHolder* target = nullptr;  // records the removals it hears

  explicit TScene(TPlace place) {
    TComponent* owner = place == TPlace::Sibling      ? formA.get()
                        : place == TPlace::OtherOwner ? formB.get()
                        : place == TPlace::NoOwner    ? nullptr
                                                      : holder;
    target = new TRefHolder(owner);
    if (!owner) orphan.reset(target);
  }
  std::unique_ptr<TComponent> orphan;
};

const TPlace kPlaces[] = {TPlace::Sibling, TPlace::OtherOwner, TPlace::NoOwner,
                          TPlace::OwnedByHolder};

TEST(TComponentRefTest, TargetDestroyedFirstClearsAndCallsBackOnce) {
  for (TPlace place : kPlaces) {
    SCOPED_TRACE(static_cast<int>(place));
    TScene s(place);
    s.holder->A = s.target;
    s.holder->B = s.target;
    EXPECT_EQ(s.holder->A.Get(), s.target);
    TComponent* gone = s.target;
    if (s.orphan)
      s.orphan.reset();
    else
      delete s.target;
    EXPECT_EQ(s.holder->A.Get(), nullptr);
    EXPECT_EQ(s.holder->B.Get(), nullptr);
    EXPECT_EQ(s.holder->cleared, std::vector<TComponent*>{gone});
  }
}

TEST(TComponentRefTest, HolderDestroyedFirstLetsGoOfTarget) {
  for (TPlace place : {TPlace::Sibling, TPlace::OtherOwner, TPlace::NoOwner}) {
    SCOPED_TRACE(static_cast<int>(place));
    TScene s(place);
    s.holder->A = s.target;
    THolder* holder = s.holder;
    delete holder;
    // Only a sibling hears of the holder, through their owner: no link is left behind.
    const size_t heard = std::count(s.target->removals.begin(), s.target->removals.end(),
                                    static_cast<TComponent*>(holder));
    EXPECT_EQ(heard, place == TPlace::Sibling ? 1u : 0u);
  }
}

TEST(TComponentRefTest, ReferenceDestroyedBeforeItsHolder) {
  // A reference held by a part that is not a component (a binding its holder owns) may go
  // first; the holder must then neither call it nor stay linked to its target.
  TComponent formA(nullptr), formB(nullptr);
  auto* holder = new TRefHolder(&formA);
  auto* target = new TRefHolder(&formB);
  auto ref = std::make_unique<TComponentRef<TComponent>>(holder, [](TComponent*) { ADD_FAILURE(); });
  *ref = target;
  ref.reset();
  delete holder;
  EXPECT_TRUE(target->removals.empty());
  delete target;
}

TEST(TComponentRefTest, NullHolderIsRefused) {
  EXPECT_THROW(TComponentRef<TComponent>(nullptr), EComponentError);
}

TEST(TComponentRefTest, RepointingUnlinksOnlyATargetNoOtherReferenceHolds) {
  TComponent formA(nullptr), formB(nullptr);
  auto* holder = new THolder(&formA);
  auto* first = new TRefHolder(&formB);
  auto* second = new TRefHolder(&formB);
  holder->A = first;
  holder->B = first;
  holder->A = second;  // B still needs first's removal
  delete first;
  EXPECT_EQ(holder->B.Get(), nullptr);
  EXPECT_EQ(holder->A.Get(), second);
  EXPECT_TRUE(holder->cleared.empty());  // A was re-pointed, not cleared

  auto* third = new TRefHolder(&formB);
  holder->A = third;  // second is no longer referenced: unlinked
  delete holder;
  EXPECT_EQ(second->removals, std::vector<TComponent*>{first});  // its sibling, not the holder
}

TEST(TComponentRefTest, CallbackMayRepointTheReference) {
  TComponent formA(nullptr), formB(nullptr);
  auto* fallback = new TComponent(&formB);
  auto* target = new TComponent(&formB);
  auto* holder = new TRefHolder(&formA);
  TComponentRef<TComponent> ref(holder, [&](TComponent*) { ref = fallback; });
  ref = target;
  delete target;
  EXPECT_EQ(ref.Get(), fallback);
  // Going too, it would be pointed at again while dying: a component being destroyed reads as
  // null instead of being referenced.
  delete fallback;
  EXPECT_EQ(ref.Get(), nullptr);
}

TEST(TComponentRefTest, HolderMovedAwayFromASiblingTargetStillHearsOfIt) {
  TComponent formA(nullptr), formB(nullptr);
  auto* holder = new THolder(&formA);
  auto* target = new TComponent(&formA);
  holder->A = target;  // siblings: no link of their own
  formB.InsertComponent(holder);
  EXPECT_EQ(holder->A.Get(), target);
  delete target;
  EXPECT_EQ(holder->A.Get(), nullptr);
  EXPECT_EQ(holder->cleared, std::vector<TComponent*>{target});
}

TEST(TComponentRefTest, LeavingTheOwnerAlsoClears) {
  // A component moved to another owner is removed from the first: a sibling's reference
  // hears it as it always did by hand.
  TComponent formA(nullptr), formB(nullptr);
  auto* holder = new THolder(&formA);
  auto* target = new TComponent(&formA);
  holder->A = target;
  formB.InsertComponent(target);
  EXPECT_EQ(holder->A.Get(), nullptr);
  EXPECT_EQ(holder->cleared, std::vector<TComponent*>{target});
}

}  // namespace

namespace {

// A target with a part of its own that its destructor frees, as a form policy frees its
// collection.
class TWithPart : public TComponent {
 public:
  using TComponent::TComponent;
  ~TWithPart() override {
    part.reset();
    bodyRan = true;
  }
  std::unique_ptr<int> part = std::make_unique<int>(7);
  bool bodyRan = false;
};

struct TSeen {
  int part = -1;
  bool bodyRan = true;
  bool destroying = false;
};

class TPartWatcher : public TComponent {
 public:
  TPartWatcher(TComponent* AOwner, TSeen& seen) : TComponent(AOwner), FSeen(seen) {}
  TComponentRef<TWithPart> Ref{this, [this](TWithPart* gone) {
                                 FSeen.part = gone->part ? *gone->part : 0;
                                 FSeen.bodyRan = gone->bodyRan;
                                 FSeen.destroying = gone->IsDestroying();
                               }};

 private:
  TSeen& FSeen;
};

TEST(TComponentRefTest, CallbacksSeeTheWholeTargetBeforeItsDestructorRuns) {
  // The target deleted alone or freed with its owner; the reference held by a sibling (made
  // first, so freed last) or from another owner.
  for (bool byOwner : {false, true}) {
    for (bool sibling : {false, true}) {
      SCOPED_TRACE(std::to_string(byOwner) + std::to_string(sibling));
      TSeen seen;
      auto* formA = new TComponent(nullptr);
      auto* formB = new TComponent(nullptr);
      auto* watcher = new TPartWatcher(sibling ? formA : formB, seen);
      auto* target = new TWithPart(formA);
      watcher->Ref = target;
      if (!byOwner) {
        delete target;
        EXPECT_EQ(watcher->Ref.Get(), nullptr);
      }
      delete formA;
      delete formB;
      EXPECT_EQ(seen.part, 7);
      EXPECT_FALSE(seen.bodyRan);
      EXPECT_TRUE(seen.destroying);
    }
  }
}

}  // namespace
