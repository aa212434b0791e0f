// SPDX-License-Identifier: MIT
#pragma once
// The designer's undo history: commands that know how to take themselves back and do
// themselves again, never copies of the whole form, so a change costs what it touches.
//
//   dsgn::TUndoStack undo;
//   undo.Push(std::make_unique<TMyCommand>(...));  // the change is already done
//   undo.Undo();  undo.Redo();
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace dsgn {

// One change already made. Undo takes it back, Redo makes it again; both may raise, and then
// the stack keeps the command where it was.
class TDesignCommand {
 public:
  explicit TDesignCommand(std::string Text) : FText(std::move(Text)) {}
  virtual ~TDesignCommand() = default;
  TDesignCommand(const TDesignCommand&) = delete;
  TDesignCommand& operator=(const TDesignCommand&) = delete;

  virtual void Undo() = 0;
  virtual void Redo() = 0;
  // What the Edit menu names: "Undo Move", "Redo Rename lbHelp".
  const std::string& Text() const { return FText; }
  void SetText(std::string Text) { FText = std::move(Text); }

 private:
  std::string FText;
};

// Several commands done as one: undone last first.
class TCommandGroup : public TDesignCommand {
 public:
  using TDesignCommand::TDesignCommand;
  void Add(std::unique_ptr<TDesignCommand> Cmd) { FParts.push_back(std::move(Cmd)); }
  bool Empty() const { return FParts.empty(); }
  void Undo() override;
  void Redo() override;

 private:
  std::vector<std::unique_ptr<TDesignCommand>> FParts;
};

// Undo and redo history with a bounded number of levels; the oldest level goes first.
class TUndoStack {
 public:
  explicit TUndoStack(size_t Levels = 1000) : FLevels(Levels) {}

  // Records a change that is already done; drops what could have been redone.
  void Push(std::unique_ptr<TDesignCommand> Cmd);
  bool CanUndo() const { return FNext > 0; }
  bool CanRedo() const { return FNext < FCommands.size(); }
  // Empty when there is nothing to undo (redo).
  std::string UndoText() const;
  std::string RedoText() const;
  // Takes back (makes again) one change; false when there was none.
  bool Undo();
  bool Redo();
  void Clear();
  size_t Count() const { return FCommands.size(); }

 private:
  std::vector<std::unique_ptr<TDesignCommand>> FCommands;
  size_t FNext = 0;  // commands before it are done
  size_t FLevels;
};

}  // namespace dsgn
