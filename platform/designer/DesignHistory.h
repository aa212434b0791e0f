// SPDX-License-Identifier: MIT
#pragma once
// TDesignHistory: the undo history of one form document. Each step records only what changed:
// the states of the components that differ from the last step, before and after, plus any
// commands an editor adds for what lives outside the form (a database table).
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/designer/FormDocument.h"
#include "platform/designer/UndoStack.h"

namespace dsgn {

// The undo history of one open form document; owned by the designer window.
class TDesignHistory {
 public:
  // Takes the document's states as the starting point; the document outlives the history.
  explicit TDesignHistory(TFormDocument& Doc, size_t Levels = 1000);

  // Records everything that changed since the last step as one step named Text: one pass over
  // the form. False (and nothing recorded) when nothing changed and no command was added.
  bool Record(const std::string& Text);
  // Records a change that touched only these components (a drag, a nudge): costs what they
  // are, not the form. They must have existed at the last step.
  bool RecordOf(const std::vector<cmp::TComponent*>& Touched, const std::string& Text);
  // Makes Cmd (already done) part of the next step; a step of commands only is recorded too.
  void With(std::unique_ptr<TDesignCommand> Cmd);
  // Drops the commands added since the last step, undoing them (an editor that failed).
  void DiscardPending();

  bool CanUndo() const { return FStack.CanUndo(); }
  bool CanRedo() const { return FStack.CanRedo(); }
  std::string UndoText() const { return FStack.UndoText(); }
  std::string RedoText() const { return FStack.RedoText(); }
  bool Undo() { return FStack.Undo(); }
  bool Redo() { return FStack.Redo(); }
  size_t Levels() const { return FStack.Count(); }

 private:
  class TStateChange;
  using TStates = std::vector<TFormDocument::TState>;
  void Push(TStates Before, TStates After, const std::string& Text);

  TFormDocument& FDoc;
  TUndoStack FStack;
  std::unordered_map<int, TFormDocument::TState> FKnown;  // every component at the last step
  std::vector<std::unique_ptr<TDesignCommand>> FPending;
};

}  // namespace dsgn
