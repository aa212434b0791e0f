// SPDX-License-Identifier: MIT
#include "design/uIWAboutVIXSecurity.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <memory>

namespace secdesign {

namespace {

// The banner: our own picture, drawn rather than shipped.
QPixmap Banner() {
  // The same size as Image1, so the label shows the picture unscaled.
  QPixmap pm(371, 65);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 371, 0);
  g.setColorAt(0, QColor(0x1B, 0x3A, 0x5C));
  g.setColorAt(1, QColor(0x3C, 0x7D, 0xB5));
  // A new pixmap has undefined content, so the gradient has to cover all of it before anything
  // else is drawn.
  p.fillRect(pm.rect(), g);
  // A shield with a keyhole.
  QPainterPath shield;
  // The outline is symmetric about x = 30, reaching from 10 to 50. It ends at (10, 14), and
  // closing the path draws the last edge back to the top.
  shield.moveTo(30, 8);
  shield.lineTo(50, 14);
  shield.cubicTo(50, 36, 42, 50, 30, 57);
  shield.cubicTo(18, 50, 10, 36, 10, 14);
  shield.closeSubpath();
  p.setPen(QPen(QColor(0xF5, 0xC5, 0x42), 2));
  p.setBrush(QColor(0xFF, 0xFF, 0xFF, 40));
  p.drawPath(shield);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xF5, 0xC5, 0x42));
  // The circle covers y from 22 to 32 and the bar starts at 30, so the two overlap and read as one
  // keyhole.
  p.drawEllipse(QPointF(30, 27), 5, 5);
  p.drawRect(QRectF(28, 30, 4, 12));
  p.setPen(Qt::white);
  QFont f("Arial");
  f.setPixelSize(22);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(64, 8, 300, 30), Qt::AlignLeft | Qt::AlignVCenter, "Korvel Security");
  f.setPixelSize(12);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRect(64, 36, 300, 20), Qt::AlignLeft | Qt::AlignVCenter,
             "Users, groups and permissions for web applications");
  return pm;
}

}  // namespace

TfrmAboutVixUtilities::TfrmAboutVixUtilities(QWidget* AOwner) : dsk::TDesktopForm(AOwner) {
  setObjectName("frmAboutVixUtilities");
  setWindowTitle("About the Korvel Security System");
  setFixedSize(387, 272);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(8, 0, 371, 65);
  Image1->setPixmap(Banner());

  labTitle = new QLabel("Korvel IntraWeb Security System ", this);
  labTitle->setObjectName("labTitle");
  QFont f("Arial");
  f.setPixelSize(19);
  f.setBold(true);
  labTitle->setFont(f);
  // With the version appended the title is wider than the box: it wraps instead of being cut.
  labTitle->setWordWrap(true);
  // 387 - 56 - 8 = 323: the left edge is at 56 and 8 pixels stay free on the right.
  labTitle->setFixedWidth(387 - 56 - 8);
  labTitle->move(56, 88);

  Bevel1 = new QFrame(this);
  Bevel1->setObjectName("Bevel1");
  Bevel1->setGeometry(0, 272 - 37, 387, 37);
  Bevel1->setFrameShape(QFrame::NoFrame);
  auto* line = new QFrame(Bevel1);
  line->setGeometry(0, 0, 387, 2);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  // A child of the form and not of Bevel1. Made later, it lies above the strip, within its height:
  // 244 to 269 inside 235 to 272.
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(306, 244, 75, 25);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, [this] { SetModalResult(dsk::mrOk); });

  // On a screen area of 1920x1080 at the origin the centres are (959, 539) and (193, 135), so the
  // form goes to (766, 404). Without a screen it is not moved.
  if (QScreen* s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - rect().center());
  // Comes last because it needs labTitle with its font and fixed width already set.
  FormCreate();
}

void TfrmAboutVixUtilities::FormCreate() {
  // Appends to the text already there, so a second call would show the version twice.
  labTitle->setText(labTitle->text() + kVersion);
  labTitle->adjustSize();
}

// Stops at the first value that differs from the first one. None or one selected property counts
// as equal.
bool TVersionEditor::AllEqual() {
  if (PropCount() <= 1) return true;
  std::string first = GetStrValue(0);
  for (int i = 1; i < PropCount(); ++i)
    if (GetStrValue(i) != first) return false;
  return true;
}

void TVersionEditor::Edit() {
  // Freed also when showing raises.
  auto form = std::make_unique<TfrmAboutVixUtilities>(nullptr);
  // Returns when the box is closed. The result is ignored, as there is nothing to apply.
  form->ShowModal();
}

dsgn::TPropertyAttributes TVersionEditor::GetAttributes() {
  return {dsgn::paDialog, dsgn::paMultiSelect, dsgn::paRevertable};
}

// The constant itself, whatever the component has stored.
std::string TVersionEditor::GetValue() { return kVersion; }

void TVersionEditor::SetValue(const std::string&) {}

}  // namespace secdesign
