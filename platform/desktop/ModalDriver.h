// SPDX-License-Identifier: MIT
#pragma once
// For tests that drive desktop forms as a user would: answers the next modal window (a
// message box or a form shown with ShowModal) once it is up, and records what it said.
#include <QString>
#include <functional>

class QWidget;

namespace dsk {

// What a test saw of a modal window (title, text) and how it answered.
struct TModalAnswer {
  bool Seen = false;
  QString Title;
  QString Text;  // a message box's text; empty for other windows
};

// When the next modal window opens, calls Act on it (from inside its event loop) and records
// it in Answer, which must outlive the modal window. Gives up after TimeoutMs.
void OnNextModal(TModalAnswer* Answer, std::function<void(QWidget* Window)> Act,
                 int TimeoutMs = 5000);
// Clicks the message box's button with that text (e.g. "OK", "&Yes", "Cancel"), or closes
// another window with Escape.
void AnswerNextModal(TModalAnswer* Answer, const QString& Button = "OK", int TimeoutMs = 5000);

}  // namespace dsk
