// SPDX-License-Identifier: MIT
#pragma once
// Colours as the platform's integers (blue, green, red bytes from high to low) and fonts.
#include <cstdint>
#include <string>

#include "platform/components/Classes.h"
#include "platform/web/Html.h"

namespace web {

using TColor = int64_t;

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWebIvory = 0xF0FFFF;

// "#RRGGBB"; empty for clNone, clDefault and values outside 0..0xFFFFFF.
std::string ColorToCss(TColor c);
constexpr TColor RGB(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// A control's font; unset parts (empty name, size 0, clNone) are inherited from the page.
class TIWFont : public cmp::TPersistent {
  CMP_CLASS(TIWFont, cmp::TPersistent)
 public:
  TIWFont() = default;
  std::string GetName() const { return FName; }
  void SetName(const std::string& v);
  int64_t GetSize() const { return FSize; }  // points
  void SetSize(int64_t v) { FSize = v; }
  TColor GetColor() const { return FColor; }
  void SetColor(TColor v) { FColor = v; }
  bool GetBold() const { return FBold; }
  void SetBold(bool v) { FBold = v; }
  bool GetItalic() const { return FItalic; }
  void SetItalic(bool v) { FItalic = v; }
  bool GetUnderline() const { return FUnderline; }
  void SetUnderline(bool v) { FUnderline = v; }
  bool GetStrikeout() const { return FStrikeout; }
  void SetStrikeout(bool v) { FStrikeout = v; }

  void Assign(const cmp::TPersistent* Source) override;
  // Adds the set parts as CSS to the node's style.
  void ApplyTo(THtmlNode& node) const;

 private:
  std::string FName;
  std::string FCssName;  // FName with only the characters a CSS family name may hold
  int64_t FSize = 0;
  TColor FColor = clNone;
  bool FBold = false;
  bool FItalic = false;
  bool FUnderline = false;
  bool FStrikeout = false;
};

}  // namespace web
