// SPDX-License-Identifier: MIT
#include "platform/web/Region.h"

namespace web {

// Registers the region's border settings for streaming by name and renders the region as a clipped
// div. The border is applied to that div before the children are added inside it.
CMP_REGISTER_CLASS(TIWBorderOptions, b) {
  b.Integer("Width", &TIWBorderOptions::GetWidth, &TIWBorderOptions::SetWidth, 0);
  b.Enum("Style", &TIWBorderOptions::GetStyle, &TIWBorderOptions::SetStyle, bsSolid,
         {"bsNone", "bsSolid", "bsDotted", "bsDashed", "bsDouble", "bsInset", "bsOutset"});
  b.Integer("Color", &TIWBorderOptions::GetColor, &TIWBorderOptions::SetColor, clNone);
}

CMP_REGISTER_CLASS(TIWRegion, b) { b.Nested("BorderOptions", &TIWRegion::GetBorderOptions); }

void TIWBorderOptions::ApplyTo(THtmlNode& n) const {
  // Indexed by TIWBorderStyle, so the order must match the enum.
  static const char* kStyles[] = {"none", "solid", "dotted", "dashed", "double", "inset", "outset"};
  // The range check also keeps the index inside kStyles; width 2 with bsDashed gives "2px dashed"
  // and the colour.
  if (FWidth <= 0 || FStyle <= bsNone || FStyle > bsOutset) return;
  std::string color = ColorToCss(FColor);
  n.Style("border", std::to_string(FWidth) + "px " + kStyles[FStyle] + " " +
                        (color.empty() ? "#000000" : color));
}

THtmlNode TIWRegion::RenderElement(const TRenderContext& ctx) const {
  THtmlNode n("div");
  n.Style("overflow", "hidden");
  n.Style("box-sizing", "border-box");
  FBorderOptions.ApplyTo(n);
  RenderChildren(n, ctx);
  return n;
}

}  // namespace web
