// SPDX-License-Identifier: MIT
#pragma once
// How the page draws the parts of controls that the canvas copies: the text font, a tab
// control's strip of tabs, a navigator's buttons. Sizes and colours follow the browser
// runtime's style sheet, so what fits on the canvas fits on the page.
//
//   DrawTabStrip(p, *tabs, pages, shown, rect);   // pages: the tab control's, in order
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRect>
#include <string_view>
#include <vector>

#include "platform/components/Classes.h"

class QPainter;

namespace ksd {

// A tab control's pages start this far below its top (the strip's height in the page).
constexpr int kTabStripHeight = 24;

// The font a browser shows text in for a font object (Name, Size, Bold; null: the page's
// default): its family when installed, else Tahoma, then a sans of Arial's metrics; 10 points
// at 96 pixels an inch unless it sets a size.
QFont PageFont(const cmp::TObject* Font, const QFont& Base);
// The font of a control's own "Font" property.
QFont PageFont(const cmp::TComponent& Control, const QFont& Base);
// The text colour a font object sets; Default when it sets none.
QColor PageFontColor(const cmp::TObject* Font, QColor Default = Qt::black);

// Draws the tabs of a tab control's pages along the top of Rect (the tab control's box): one
// tab per page whose tab is visible, captioned with its title, Shown (an index into Pages)
// in the active look.
void DrawTabStrip(QPainter& P, const cmp::TComponent& TabControl,
                  const std::vector<const cmp::TComponent*>& Pages, int Shown, QRect Rect);

// Draws a data navigator's buttons across Rect, each with the picture the page shows.
void DrawNavigator(QPainter& P, const cmp::TComponent& Navigator, QRect Rect);

// The outline of one of the runtime's pictures (an SVG whose path is straight lines) scaled
// from its view box into Box; Fill and StrokeWidth take its colour and scaled line width.
// Empty when the text holds no such path.
QPainterPath SvgOutline(std::string_view Svg, QRectF Box, QColor* Fill, double* StrokeWidth);

}  // namespace ksd
