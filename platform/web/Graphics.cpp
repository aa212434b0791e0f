// SPDX-License-Identifier: MIT
#include "platform/web/Graphics.h"

#include "platform/components/TextUtils.h"

namespace web {

// Red is the lowest byte, so the components are taken from the bottom up: clMaroon, 0x000080,
// gives r = 0x80 and "#800000". The range check has to come before the masks, because clNone
// (0x1FFFFFFF) cut to its low three bytes would come out as white.
std::string ColorToCss(TColor c) {
  if (c < 0 || c > 0xFFFFFF) return {};
  static const char* hex = "0123456789abcdef";
  int r = static_cast<int>(c & 0xFF), g = static_cast<int>((c >> 8) & 0xFF),
      b = static_cast<int>((c >> 16) & 0xFF);
  std::string s = "#";
  for (int v : {r, g, b}) {
    s += hex[v >> 4];
    s += hex[v & 15];
  }
  return s;
}

// The last argument of each line equals that field's initialiser in the class; change the two
// together.
CMP_REGISTER_CLASS(TIWFont, b) {
  b.Text("Name", &TIWFont::GetName, &TIWFont::SetName, "");
  b.Integer("Size", &TIWFont::GetSize, &TIWFont::SetSize, 0);
  b.Integer("Color", &TIWFont::GetColor, &TIWFont::SetColor, clNone);
  b.Boolean("Bold", &TIWFont::GetBold, &TIWFont::SetBold, false);
  b.Boolean("Italic", &TIWFont::GetItalic, &TIWFont::SetItalic, false);
  b.Boolean("Underline", &TIWFont::GetUnderline, &TIWFont::SetUnderline, false);
  b.Boolean("Strikeout", &TIWFont::GetStrikeout, &TIWFont::SetStrikeout, false);
}

// FName keeps the text as given for GetName, while ApplyTo writes only the FCssName derived here.
// "Courier New" becomes "Courier New, monospace"; a name with a comma is taken as a ready list and
// gets no fallback.
void TIWFont::SetName(const std::string& v) {
  FName = v;
  // Font names come from form files; keep only characters a family name may hold.
  FCssName.clear();
  for (char c : v)
    if (c != ';' && c != '"' && c != '\'' && c != '\\' && c != '{' && c != '}' && c != '<' &&
        c != '>')
      FCssName += c;
  // A generic family after the name, so a machine without the font keeps its look. Sans
  // fonts fall back on the page's sans of Arial's metrics (ks.css), the width the layouts need.
  if (!FCssName.empty() && FCssName.find(',') == std::string::npos) {
    // Lower case serves the comparisons only; the name keeps its own case in the CSS.
    std::string lower = cmp::LowerCaseAscii(FCssName);
    if (lower.rfind("courier", 0) == 0 || lower.find("mono") != std::string::npos)
      FCssName += ", monospace";
    else if (lower.rfind("times", 0) == 0 || lower == "georgia" || lower == "garamond")
      FCssName += ", serif";
    else if (lower == "sans-serif")
      FCssName = "KS Sans, sans-serif";
    else
      FCssName += ", KS Sans, sans-serif";
  }
}

void TIWFont::Assign(const cmp::TPersistent* Source) {
  // A null or a source of another class fails the cast and goes to the base class. FCssName is
  // copied, not derived again, so a new field must be added here too.
  if (auto* f = dynamic_cast<const TIWFont*>(Source)) {
    FName = f->FName;
    FCssName = f->FCssName;
    FSize = f->FSize;
    FColor = f->FColor;
    FBold = f->FBold;
    FItalic = f->FItalic;
    FUnderline = f->FUnderline;
    FStrikeout = f->FStrikeout;
    return;
  }
  TPersistent::Assign(Source);
}

void TIWFont::ApplyTo(THtmlNode& node) const {
  if (!FCssName.empty()) node.Style("font-family", FCssName);
  if (FSize > 0) node.Style("font-size", std::to_string(FSize) + "pt");
  if (std::string c = ColorToCss(FColor); !c.empty()) node.Style("color", c);
  if (FBold) node.Style("font-weight", "bold");
  if (FItalic) node.Style("font-style", "italic");
  // Both lines share one property, since a second text-decoration declaration would override the
  // first.
  if (FUnderline || FStrikeout)
    node.Style("text-decoration", std::string(FUnderline ? "underline " : "") +
                                      (FStrikeout ? "line-through" : ""));
}

}  // namespace web
