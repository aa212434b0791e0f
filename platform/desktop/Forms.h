// SPDX-License-Identifier: MIT
#pragma once
// Desktop forms for design-time code (editors' dialogs, the designer): a dialog shown modally
// that returns a modal result, and message boxes. Only design-time code links this library;
// no server library ever sees Qt.
#include <QDialog>
#include <functional>
#include <string>

class QApplication;

namespace dsk {

enum TModalResult {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrClose = 8,
};

// A form shown modally. Owned by whoever creates it (editors create it with no owner and free
// it after ShowModal); closing it by the window's frame gives mrCancel.
class TDesktopForm : public QDialog {
 public:
  explicit TDesktopForm(QWidget* Parent = nullptr);

  // Shows the form and returns when a modal result is set or the form is closed.
  TModalResult ShowModal();
  // Setting a result other than mrNone closes a modal form with it.
  void SetModalResult(TModalResult Result);
  TModalResult ModalResult() const { return FModalResult; }

 private:
  TModalResult FModalResult = mrNone;
};

// The process's application object, made on first use when the host has none.
QApplication& DesktopApplication();

enum TMsgDlgType { mtInformation, mtWarning, mtError, mtConfirmation };
enum TMsgDlgButtons { mbOK, mbOKCancel, mbYesNo, mbYesNoCancel };

void ShowMessage(const std::string& Text);
// Asks with the given buttons; the answer is the button's modal result (mrCancel when closed).
TModalResult MessageDlg(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons,
                        QWidget* Parent = nullptr);
// Runs Action; an exception it raises is shown as an error message and gives false, so an
// editor that fails never takes the designer down. A refused database write is shown as the
// short sentence of db::UserMessage.
bool RunShowingErrors(const std::function<void()>& Action, QWidget* Parent = nullptr);

}  // namespace dsk
