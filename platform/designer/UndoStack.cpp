// SPDX-License-Identifier: MIT
#include "platform/designer/UndoStack.h"

namespace dsgn {

// Plays a group's parts back in reverse or forward as one step, and moves the FNext cursor through
// the history as commands are pushed, undone and redone.
void TCommandGroup::Undo() {
  for (auto it = FParts.rbegin(); it != FParts.rend(); ++it) (*it)->Undo();
}

void TCommandGroup::Redo() {
  for (auto& p : FParts) p->Redo();
}

// With three commands and FNext at 1, the two undone ones are dropped, the new one makes two, and
// FNext becomes 2.
void TUndoStack::Push(std::unique_ptr<TDesignCommand> Cmd) {
  FCommands.resize(FNext);
  FCommands.push_back(std::move(Cmd));
  if (FCommands.size() > FLevels) FCommands.erase(FCommands.begin());
  FNext = FCommands.size();
}

std::string TUndoStack::UndoText() const {
  return CanUndo() ? FCommands[FNext - 1]->Text() : std::string();
}

std::string TUndoStack::RedoText() const {
  return CanRedo() ? FCommands[FNext]->Text() : std::string();
}

bool TUndoStack::Undo() {
  if (!CanUndo()) return false;
  FCommands[FNext - 1]->Undo();
  // Moved only after the command returned, so one that raised can still be undone.
  --FNext;
  return true;
}

bool TUndoStack::Redo() {
  if (!CanRedo()) return false;
  FCommands[FNext]->Redo();
  ++FNext;
  return true;
}

void TUndoStack::Clear() {
  FCommands.clear();
  FNext = 0;
}

}  // namespace dsgn
