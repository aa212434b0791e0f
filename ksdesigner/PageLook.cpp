// SPDX-License-Identifier: MIT
#include "ksdesigner/PageLook.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/components/Resources.h"

namespace ksd {

namespace {

// Paints tab strips and navigator buttons with QPainter, taking their look from component
// properties found by name. A lookup succeeds only when the property's kind matches too, so the
// typed readers fall back to a default for a missing or differently typed one. Tabs get their
// fonts and colours through those readers, while each navigator button finds an SVG resource and
// has its path scaled to fit. Both drawing functions save the painter's state and restore it
// before they return.
const cmp::TPropInfo* Prop(const cmp::TObject& o, const char* name, cmp::TPropKind kind) {
  const cmp::TPropInfo* p = o.ClassInfo().FindProperty(name);
  return p && p->Kind == kind ? p : nullptr;
}

// Leaves v untouched when no integer property has that name, so a caller puts its default in v
// first.
bool IntProp(const cmp::TObject& o, const char* name, int64_t& v) {
  const cmp::TPropInfo* p = Prop(o, name, cmp::TPropKind::Integer);
  if (p) v = std::get<int64_t>(p->Get(o));
  return p;
}

std::string TextProp(const cmp::TObject& o, const char* name) {
  const cmp::TPropInfo* p = Prop(o, name, cmp::TPropKind::Text);
  return p ? std::get<std::string>(p->Get(o)) : std::string();
}

bool BoolProp(const cmp::TObject& o, const char* name, bool otherwise) {
  const cmp::TPropInfo* p = Prop(o, name, cmp::TPropKind::Boolean);
  return p ? std::get<bool>(p->Get(o)) : otherwise;
}

const cmp::TObject* NestedProp(const cmp::TObject& o, const char* name) {
  const cmp::TPropInfo* p = Prop(o, name, cmp::TPropKind::Nested);
  return p ? std::get<cmp::TObject*>(p->Get(o)) : nullptr;
}

// A colour stored as blue-green-red; false for none (the page then sets no colour).
bool ColorValue(const cmp::TObject& o, const char* name, QColor& c) {
  int64_t v = 0;
  if (!IntProp(o, name, v) || v < 0 || v > 0xFFFFFF) return false;
  // The lowest byte is red: 0x7F4D2A gives red 0x2A, green 0x4D and blue 0x7F.
  c = QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
  return true;
}

// The value of attribute Name in the first tag that has it.
std::string_view Attr(std::string_view svg, std::string_view name) {
  // The leading space keeps a short name from matching the tail of a longer one, such as d inside
  // id.
  const std::string key = " " + std::string(name) + "=\"";
  size_t at = svg.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  size_t end = svg.find('"', at);
  return end == std::string_view::npos ? std::string_view() : svg.substr(at, end - at);
}

}  // namespace

QFont PageFont(const cmp::TObject* Font, const QFont& Base) {
  QFont f = Base;
  QStringList families{"Tahoma", "Liberation Sans", "Arial"};
  int64_t size = 10;
  bool bold = false;
  if (Font) {
    std::string name = TextProp(*Font, "Name");
    if (!name.empty() && name != "sans-serif") families.prepend(QString::fromStdString(name));
    int64_t s = 0;
    if (IntProp(*Font, "Size", s) && s > 0) size = s;
    bold = BoolProp(*Font, "Bold", false);
  }
  // Only installed families: the system's matcher would take "Tahoma" for whatever it has.
  static const QStringList installed = QFontDatabase::families();
  for (const QString& family : families)
    if (installed.contains(family, Qt::CaseInsensitive)) {
      f.setFamily(family);
      break;
    }
  // Whole-number arithmetic rounds down: 10 points give 960 / 72 = 13 pixels. setPixelSize needs a
  // value above zero.
  f.setPixelSize(std::max(1, int(size * 96 / 72)));
  f.setBold(bold);
  return f;
}

QFont PageFont(const cmp::TComponent& Control, const QFont& Base) {
  return PageFont(NestedProp(Control, "Font"), Base);
}

QColor PageFontColor(const cmp::TObject* Font, QColor Default) {
  QColor c;
  return Font && ColorValue(*Font, "Color", c) ? c : Default;
}

void DrawTabStrip(QPainter& P, const cmp::TComponent& TabControl,
                  const std::vector<const cmp::TComponent*>& Pages, int Shown, QRect Rect) {
  // ks.css: a tab is padded 3px by 10px with a border of #9ab on three sides, 2px apart.
  constexpr int kPadX = 10, kPadY = 3, kGap = 2;
  const cmp::TObject* fonts[2] = {NestedProp(TabControl, "InactiveTabFont"),
                                  NestedProp(TabControl, "ActiveTabFont")};
  QColor fills[2];
  const bool filled[2] = {ColorValue(TabControl, "InactiveTabColor", fills[0]),
                          ColorValue(TabControl, "ActiveTabColor", fills[1])};
  // Read before the loop changes the painter's font, so each tab starts from the caller's font,
  // not its neighbour's.
  const QFont base = P.font();
  P.save();
  P.setClipRect(Rect);
  int x = Rect.left();
  for (size_t i = 0; i < Pages.size(); ++i) {
    const cmp::TComponent& page = *Pages[i];
    // A hidden page takes no room, as x stays put, but i still counts it because Shown indexes the
    // whole of Pages.
    if (!BoolProp(page, "TabVisible", true)) continue;
    const int look = int(i) == Shown ? 1 : 0;
    const QFont font = PageFont(fonts[look], base);
    const QFontMetrics fm(font);
    QString title = QString::fromStdString(TextProp(page, "Title"));
    const int width = fm.horizontalAdvance(title) + 2 * kPadX + 2;
    // Only the top border counts, the bottom being open: a line spacing of 16 gives 16 + 6 + 1 =
    // 23, while 18 gives 25, cut to 24.
    const int height = std::min(kTabStripHeight, fm.lineSpacing() + 2 * kPadY + 1);
    const QRect tab(x, Rect.top(), width, height);
    P.setOpacity(BoolProp(page, "Enabled", true) ? 1.0 : 0.6);
    if (filled[look]) P.fillRect(tab, fills[look]);
    P.setPen(QColor(0x99, 0xAA, 0xBB));
    P.drawLine(tab.bottomLeft(), tab.topLeft());
    P.drawLine(tab.topLeft(), tab.topRight());
    P.drawLine(tab.topRight(), tab.bottomRight());
    P.setFont(font);
    P.setPen(PageFontColor(fonts[look]));
    P.drawText(tab.adjusted(1 + kPadX, 1 + kPadY, -1 - kPadX, 0),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);
    x += width + kGap;
  }
  P.restore();
}

void DrawNavigator(QPainter& P, const cmp::TComponent& Navigator, QRect Rect) {
  // The buttons share the box evenly; each picture keeps its stored size where it fits.
  static const char* const kButtons[] = {"first", "prior", "next", "last"};
  int64_t iw = 24, ih = 24;
  IntProp(Navigator, "ImageWidth", iw);
  IntProp(Navigator, "ImageHeight", ih);
  P.save();
  P.setRenderHint(QPainter::Antialiasing);
  const int n = int(std::size(kButtons));
  for (int i = 0; i < n; ++i) {
    // Multiplying before dividing spreads the remainder and leaves no gaps: a width of 101 has
    // edges at 0, 25, 50, 75 and 101.
    const int left = Rect.left() + Rect.width() * i / n;
    const int right = Rect.left() + Rect.width() * (i + 1) / n;
    const QRect button(left, Rect.top(), right - left, Rect.height());
    P.setPen(QColor(0x76, 0x76, 0x76));
    P.setBrush(QColor(0xEF, 0xEF, 0xEF));
    // The half-pixel inset puts the 1px outline on pixel centres, which keeps its straight sides
    // sharp under antialiasing.
    P.drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    const QRect inside = button.adjusted(2, 2, -2, -2);
    const QSizeF size(std::min<double>(double(iw), inside.width()),
                      std::min<double>(double(ih), inside.height()));
    const QRectF box(QPointF(inside.center()) + QPointF(0.5, 0.5) -
                         QPointF(size.width() / 2, size.height() / 2),
                     size);
    auto svg = cmp::FindResource(std::string("ks-nav-") + kButtons[i] + ".svg");
    QColor fill(0x2A, 0x4D, 0x7F);
    double stroke = 1;
    QPainterPath outline = svg ? SvgOutline(*svg, box, &fill, &stroke) : QPainterPath();
    // Without a resource or a readable path the button keeps its frame and shows no picture.
    if (outline.isEmpty()) continue;
    P.setPen(QPen(fill, stroke, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    P.setBrush(fill);
    P.drawPath(outline);
  }
  P.restore();
}

// Reads the path in view box units first and maps it into Box at the end. An early empty return
// leaves Fill and StrokeWidth as the caller set them.
QPainterPath SvgOutline(std::string_view Svg, QRectF Box, QColor* Fill, double* StrokeWidth) {
  const std::string view(Attr(Svg, "viewBox"));
  double vb[4] = {0, 0, 24, 24};
  {
    const char* s = view.c_str();
    for (double& v : vb) {
      char* end = nullptr;
      double d = std::strtod(s, &end);
      if (end == s) break;
      v = d;
      s = end;
    }
  }
  if (vb[2] <= 0 || vb[3] <= 0) return {};
  // A copy, because strtod needs text that ends in a null character and a string_view promises
  // none.
  const std::string d(Attr(Svg, "d"));
  QPainterPath path;
  QPointF cur, start;
  char cmd = 0;
  const char* s = d.c_str();
  auto skip = [&] {
    while (*s == ' ' || *s == ',' || *s == '\n' || *s == '\t') ++s;
  };
  auto number = [&](double& v) {
    skip();
    char* end = nullptr;
    v = std::strtod(s, &end);
    if (end == s) return false;
    s = end;
    return true;
  };
  // A command stays in force until the next letter, so its numbers may repeat. In "M2 3 5 3 5 8Z"
  // the first pair moves to (2,3), the next two draw lines to (5,3) and (5,8), and Z closes back
  // to (2,3).
  for (skip(); *s; skip()) {
    if (std::isalpha(static_cast<unsigned char>(*s))) cmd = *s++;
    else if (!cmd) return {};  // a number with no command before it
    const bool rel = std::islower(static_cast<unsigned char>(cmd));
    double x = 0, y = 0;
    switch (std::toupper(static_cast<unsigned char>(cmd))) {
      case 'M':
      case 'L':
        if (!number(x) || !number(y)) return {};
        cur = rel ? cur + QPointF(x, y) : QPointF(x, y);
        if (std::toupper(static_cast<unsigned char>(cmd)) == 'M') {
          path.moveTo(cur);
          start = cur;
          cmd = rel ? 'l' : 'L';  // pairs after a move are lines
        } else {
          path.lineTo(cur);
        }
        break;
      case 'H':
        if (!number(x)) return {};
        cur.setX(rel ? cur.x() + x : x);
        path.lineTo(cur);
        break;
      case 'V':
        if (!number(y)) return {};
        cur.setY(rel ? cur.y() + y : y);
        path.lineTo(cur);
        break;
      case 'Z':
        path.closeSubpath();
        // A relative move after Z counts from the start of the closed subpath.
        cur = start;
        cmd = 0;
        break;
      default:
        return {};  // curves: not one of ours
    }
  }
  // The transform's last call reaches a point first. With view box "2 2 20 20" and a 10 by 10 Box
  // at (100,50), the point (12,12) becomes (10,10), then (5,5), then (105,55).
  const double sx = Box.width() / vb[2], sy = Box.height() / vb[3];
  QTransform t;
  t.translate(Box.left(), Box.top());
  t.scale(sx, sy);
  t.translate(-vb[0], -vb[1]);
  if (Fill) {
    QColor c(QString::fromStdString(std::string(Attr(Svg, "fill"))));
    if (c.isValid()) *Fill = c;
  }
  // A line has one width, so an uneven scale uses the smaller factor: width 1 at scales 2 and 1
  // stays 1.
  if (StrokeWidth) {
    const std::string w(Attr(Svg, "stroke-width"));
    const double width = w.empty() ? 0 : std::strtod(w.c_str(), nullptr);
    *StrokeWidth = width * std::min(sx, sy);
  }
  return t.map(path);
}

}  // namespace ksd
