// SPDX-License-Identifier: MIT
#pragma once
// The version editor of the security manager's and the form policy's Version, and the about
// box its button opens.
#include "platform/designer/Editors.h"
#include "platform/desktop/Forms.h"

class QFrame;
class QLabel;
class QPushButton;

namespace secdesign {

inline constexpr const char* kVersion = "2.4.2.2";

// A fixed white dialog of 387x272, centred on the screen.
class TfrmAboutVixUtilities : public dsk::TDesktopForm {
 public:
  explicit TfrmAboutVixUtilities(QWidget* AOwner = nullptr);

  QLabel* Image1;
  QLabel* labTitle;
  QFrame* Bevel1;
  QPushButton* btnOK;

  // Appends the version to the title.
  void FormCreate();
};

class TVersionEditor : public dsgn::TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  bool AllEqual() override;
  // Opens the about box modally.
  void Edit() override;
  dsgn::TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  // The version cannot be changed: the text is ignored.
  void SetValue(const std::string& Value) override;
};

}  // namespace secdesign
