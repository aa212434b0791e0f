// SPDX-License-Identifier: MIT
#include "platform/designer/DesignHistory.h"

#include <unordered_set>

namespace dsgn {

// Puts the changed components back to one side of the change and keeps the history's view of
// the form in step with it.
class TDesignHistory::TStateChange : public TDesignCommand {
 public:
  // A component only in After was created by the step, one only in Before was deleted, and one in
  // both was changed.
  TStateChange(TDesignHistory& H, TStates Before, TStates After, const std::string& Text)
      : TDesignCommand(Text), FH(H), FBefore(std::move(Before)), FAfter(std::move(After)) {}
  void Undo() override { Apply(FBefore, FAfter); }
  void Redo() override { Apply(FAfter, FBefore); }

 private:
  // Undo and redo are the same work with the sides swapped. Undoing the creation of component 7
  // has an empty To and 7 in From, so 7 is removed.
  void Apply(const TStates& To, const TStates& From) {
    std::unordered_set<int> kept;
    for (const auto& s : To) kept.insert(s.Id);
    std::vector<int> gone;
    for (const auto& s : From)
      if (!kept.count(s.Id)) gone.push_back(s.Id);
    FH.FDoc.ApplyStates(To, gone);
    // Without this update the next Record would take the undo itself for a new change.
    for (int id : gone) FH.FKnown.erase(id);
    for (const auto& s : To) FH.FKnown[s.Id] = s;
  }

  TDesignHistory& FH;
  TStates FBefore, FAfter;  // only the components that differ
};

TDesignHistory::TDesignHistory(TFormDocument& Doc, size_t Levels) : FDoc(Doc), FStack(Levels) {
  for (auto& s : FDoc.States()) FKnown.emplace(s.Id, std::move(s));
}

void TDesignHistory::With(std::unique_ptr<TDesignCommand> Cmd) {
  FPending.push_back(std::move(Cmd));
}

void TDesignHistory::DiscardPending() {
  // Newest first, as a later command may build on an earlier one.
  for (auto it = FPending.rbegin(); it != FPending.rend(); ++it) (*it)->Undo();
  FPending.clear();
}

bool TDesignHistory::Record(const std::string& Text) {
  TStates before, after;
  std::unordered_set<int> seen;
  for (auto& now : FDoc.States()) {
    seen.insert(now.Id);
    auto was = FKnown.find(now.Id);
    // Unchanged since the last step, so it takes no room in the history.
    if (was != FKnown.end() && was->second == now) continue;
    if (was != FKnown.end()) before.push_back(was->second);
    after.push_back(std::move(now));
  }
  // What is known but no longer in the form was deleted; it gets a before state and no after
  // state.
  for (auto& [id, st] : FKnown)
    if (!seen.count(id)) before.push_back(st);
  if (before.empty() && after.empty() && FPending.empty()) return false;
  Push(std::move(before), std::move(after), Text);
  return true;
}

bool TDesignHistory::RecordOf(const std::vector<cmp::TComponent*>& Touched,
                              const std::string& Text) {
  TStates before, after;
  for (auto& now : FDoc.StatesOf(Touched)) {
    auto was = FKnown.find(now.Id);
    // Skips components unknown at the last step: they have no before state, and Record is the one
    // that handles creation and deletion.
    if (was == FKnown.end() || was->second == now) continue;
    before.push_back(was->second);
    after.push_back(std::move(now));
  }
  if (after.empty() && FPending.empty()) return false;
  Push(std::move(before), std::move(after), Text);
  return true;
}

void TDesignHistory::Push(TStates Before, TStates After, const std::string& Text) {
  // Erasing comes first, because a changed component is in both lists and must end up with its new
  // state. Both lists are read here, before they are moved into the step.
  for (const auto& s : Before) FKnown.erase(s.Id);
  for (const auto& s : After) FKnown[s.Id] = s;
  auto step = std::make_unique<TCommandGroup>(Text);
  // The editors' own commands (a table written) go first: undone after the form is back.
  for (auto& c : FPending) step->Add(std::move(c));
  FPending.clear();
  if (!Before.empty() || !After.empty())
    step->Add(std::make_unique<TStateChange>(*this, std::move(Before), std::move(After), Text));
  FStack.Push(std::move(step));
}

}  // namespace dsgn
