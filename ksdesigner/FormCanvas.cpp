// SPDX-License-Identifier: MIT
#include "ksdesigner/FormCanvas.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ksdesigner/DesignerWindow.h"
#include "ksdesigner/PageLook.h"
#include "platform/components/StringList.h"
#include "platform/designer/FormDocument.h"

namespace ksd {

namespace {

constexpr int kTrayItem = 28;  // height of a component in the tray
constexpr int kHandle = 6;     // size of the resize handle

bool IntProp(const cmp::TObject& o, const char* name, int64_t& v) {
  const cmp::TPropInfo* p = o.ClassInfo().FindProperty(name);
  if (!p || p->Kind != cmp::TPropKind::Integer) return false;
  v = std::get<int64_t>(p->Get(o));
  return true;
}

std::string TextProp(const cmp::TObject& o, const char* name) {
  const cmp::TPropInfo* p = o.ClassInfo().FindProperty(name);
  if (!p || p->Kind != cmp::TPropKind::Text) return {};
  return std::get<std::string>(p->Get(o));
}

// A colour stored as blue-green-red, or none for the system's special values.
bool ColorProp(const cmp::TObject& o, QColor& c) {
  int64_t v = 0;
  if (!IntProp(o, "Color", v) || v < 0 || v > 0xFFFFFF) return false;
  c = QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
  return true;
}

bool Hidden(const cmp::TComponent* c) {
  // Looked up once per class: a rebuild asks it of every component.
  static std::unordered_map<const cmp::TClassInfo*, const cmp::TPropInfo*> visible;
  const cmp::TClassInfo& cls = c->ClassInfo();
  auto it = visible.find(&cls);
  if (it == visible.end()) {
    const cmp::TPropInfo* v = cls.FindProperty("Visible");
    it = visible.emplace(&cls, v && v->Kind == cmp::TPropKind::Boolean ? v : nullptr).first;
  }
  return it->second && !std::get<bool>(it->second->Get(*c));
}

// Controls the page shows only when their code does go under their shown siblings, so one
// that takes the place of a hidden one is drawn, and hit, on top.
std::vector<cmp::TComponent*> HiddenFirst(std::vector<cmp::TComponent*> kids) {
  std::stable_partition(kids.begin(), kids.end(), Hidden);
  return kids;
}

std::string CaptionOf(const cmp::TComponent& c) {
  for (const char* p : {"Caption", "Text", "Title"}) {
    std::string s = TextProp(c, p);
    if (!s.empty()) return s;
  }
  return c.GetName();
}

}  // namespace

bool StoredGeometry(const cmp::TComponent& c, QRect& r) {
  int64_t l, t, w, h;
  if (!IntProp(c, "Left", l) || !IntProp(c, "Top", t) || !IntProp(c, "Width", w) ||
      !IntProp(c, "Height", h))
    return false;
  r = QRect(int(l), int(t), int(w), int(h));
  return true;
}

TFormCanvas::TFormCanvas(TDesignerWindow* Designer) : QWidget(nullptr), FDesigner(Designer) {
  setObjectName("canvas");
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(false);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xE8, 0xE8, 0xE8));
  setPalette(pal);
}

void TFormCanvas::Rebuild() {
  FItems.clear();
  FIndexOf.clear();
  dsgn::TFormDocument* doc = FDesigner->Document();
  if (!doc) {
    FFormRect = QRect();
    setMinimumSize(200, 200);
    update();
    return;
  }
  cmp::TComponent* root = doc->Root();
  int64_t w = 0, h = 0;
  IntProp(*root, "Width", w);
  IntProp(*root, "Height", h);
  FFormRect = QRect(kMargin, kMargin, w > 0 ? int(w) : 640, h > 0 ? int(h) : 480);
  FItems.push_back({root, FFormRect, FFormRect, true, true});
  std::vector<cmp::TComponent*> tray;
  for (cmp::TComponent* c : HiddenFirst(doc->ChildrenOf(root))) {
    QRect g;
    if (StoredGeometry(*c, g))
      Place(c, FFormRect.topLeft(), 1);
    else
      tray.push_back(c);
  }
  // Components without a place go in a tray under the form, wrapped to its width.
  int x = FFormRect.left(), y = FFormRect.bottom() + kMargin;
  QFontMetrics fm(font());
  for (cmp::TComponent* c : tray) {
    int width = std::max(90, fm.horizontalAdvance(QString::fromStdString(c->GetName())) + 16);
    if (x > FFormRect.left() && x + width > FFormRect.right()) {
      x = FFormRect.left();
      y += kTrayItem + 6;
    }
    QRect r(x, y, width, kTrayItem);
    FItems.push_back({c, r, r, false, false});
    x += width + 6;
  }
  int right = FFormRect.right(), bottom = tray.empty() ? FFormRect.bottom() : y + kTrayItem;
  for (const TPlaced& i : FItems) {
    right = std::max(right, i.Rect.right());
    bottom = std::max(bottom, i.Rect.bottom());
  }
  setMinimumSize(right + kMargin, bottom + kMargin);
  resize(minimumSize());
  FIndexOf.reserve(FItems.size());
  for (size_t i = 0; i < FItems.size(); ++i) FIndexOf.emplace(FItems[i].Comp, i);
  update();
}

void TFormCanvas::Place(cmp::TComponent* c, QPoint origin, int depth) {
  if (depth > 32) return;  // a cycle of parents is the file's fault; draw no further
  QRect g;
  TPlaced item{c, {}, {}, false, false};
  if (StoredGeometry(*c, g)) {
    // A control stored without a size (a label sized by its text) is drawn around its text.
    // A text block is as wide as its longest line and as tall as its lines, as in the page.
    if (g.width() <= 0 || g.height() <= 0) {
      QFontMetrics fm(PageFont(*c, font()));
      QStringList lines{QString::fromStdString(CaptionOf(*c))};
      if (const cmp::TPropInfo* p = c->ClassInfo().FindProperty("Lines");
          p && p->Kind == cmp::TPropKind::Strings)
        if (auto* l = dynamic_cast<const cmp::TStringList*>(std::get<cmp::TObject*>(p->Get(*c)));
            l && l->Count() > 0) {
          lines.clear();
          for (const std::string& line : l->Items()) lines << QString::fromStdString(line);
        }
      int widest = 0;
      for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
      // A label is its bare text; another control pads its caption by 3 pixels a side.
      const bool bare = c->ClassName().find("Label") != std::string::npos || lines.size() > 1;
      if (g.width() <= 0) g.setWidth(widest + (bare ? 2 : 8));
      if (g.height() <= 0)
        g.setHeight(lines.size() > 1 ? int(lines.size()) * fm.lineSpacing() : fm.height() + 4);
    }
    item.Rect = g.translated(origin);
    item.Client = item.Rect;
    item.Control = true;
    item.Depth = depth;
  } else {
    return;
  }
  dsgn::TFormDocument* doc = FDesigner->Document();
  std::vector<cmp::TComponent*> kids = HiddenFirst(doc->ChildrenOf(c));
  item.Container = !kids.empty();
  FItems.push_back(item);
  for (cmp::TComponent* k : kids) {
    QRect kg;
    if (StoredGeometry(*k, kg)) {
      Place(k, item.Client.topLeft(), depth + 1);
      continue;
    }
    // A page of a tab control: only the shown page and its controls are drawn.
    if (!IsShownPage(k)) continue;
    QRect page = item.Rect.adjusted(0, kTabStripHeight, 0, 0);
    FItems.push_back({k, page, page, false, true, depth + 1});
    for (cmp::TComponent* pk : HiddenFirst(doc->ChildrenOf(k))) Place(pk, page.topLeft(), depth + 2);
  }
}

bool TFormCanvas::IsShownPage(const cmp::TComponent* page) const {
  dsgn::TFormDocument* doc = FDesigner->Document();
  cmp::TComponent* parent = dsgn::DesignParent(page, doc->Root());
  std::vector<cmp::TComponent*> pages;
  for (cmp::TComponent* k : doc->ChildrenOf(parent)) {
    QRect g;
    if (!StoredGeometry(*k, g)) pages.push_back(k);
  }
  // The page holding the selection, else the tab control's active page, else the first.
  for (cmp::TPersistent* s : FDesigner->GetSelections()) {
    auto* sc = dynamic_cast<cmp::TComponent*>(s);
    for (cmp::TComponent* p = sc; p && p != doc->Root(); p = dsgn::DesignParent(p, doc->Root()))
      if (std::find(pages.begin(), pages.end(), p) != pages.end()) return p == page;
  }
  int64_t active = 0;
  IntProp(*parent, "ActivePage", active);
  if (active < 0 || active >= int64_t(pages.size())) active = 0;
  return !pages.empty() && pages[size_t(active)] == page;
}

QImage TFormCanvas::Picture(const cmp::TComponent& c) const {
  // "/files/NAME" is served from the wwwroot folder beside the program, which for a form in
  // the source tree lies beside the form file.
  std::string url = TextProp(c, "URL");
  if (url.empty()) url = TextProp(c, "ImageFile");
  const std::string prefix = "/files/";
  if (url.rfind(prefix, 0) != 0 || url.find("..") != std::string::npos) return {};
  QFileInfo form(QString::fromStdString(FDesigner->Document()->FileName()));
  QString path = form.dir().filePath("wwwroot/" + QString::fromStdString(url.substr(prefix.size())));
  auto it = FPictures.find(path);
  if (it == FPictures.end()) it = FPictures.emplace(path, QImage(path)).first;
  return it->second;
}

const TFormCanvas::TPlaced* TFormCanvas::Find(const cmp::TComponent* c) const {
  auto it = FIndexOf.find(c);
  return it == FIndexOf.end() ? nullptr : &FItems[it->second];
}

QRect TFormCanvas::RectOf(const cmp::TComponent* c) const {
  const TPlaced* i = Find(c);
  return i ? i->Rect : QRect();
}

cmp::TComponent* TFormCanvas::ComponentAt(QPoint p) const {
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
    if (it->Rect.contains(p)) return it->Comp;
  return nullptr;
}

void TFormCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!FDesigner->Document()) {
    p.drawText(rect(), Qt::AlignCenter, "No form open");
    return;
  }
  for (const TPlaced& i : FItems) {
    Draw(p, i);
    if (i.Comp == FDesigner->GetRoot() && FDesigner->SnapToGrid()) {
      p.setPen(QColor(0xC8, 0xC8, 0xC8));
      int step = FDesigner->GridSize();
      for (int y = i.Rect.top() + step; y < i.Rect.bottom(); y += step)
        for (int x = i.Rect.left() + step; x < i.Rect.right(); x += step) p.drawPoint(x, y);
    }
  }
  if (FDesigner->TabOrderMode()) {
    // Each control's place in the tab order, in a badge at its corner.
    QFont f = p.font();
    f.setBold(true);
    p.setFont(f);
    for (const TPlaced& i : FItems) {
      int64_t order = -1;
      if (!i.Control || i.Comp == FDesigner->GetRoot() || !IntProp(*i.Comp, "TabOrder", order) ||
          order < 0)
        continue;
      QRect badge(i.Rect.topLeft(), QSize(20, 16));
      p.fillRect(badge, QColor(0x1A, 0x5F, 0xB4));
      p.setPen(Qt::white);
      p.drawText(badge, Qt::AlignCenter, QString::number(order));
    }
  }
  // Selection handles on top of everything.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1A, 0x5F, 0xB4));
  for (cmp::TPersistent* s : FDesigner->GetSelections()) {
    const TPlaced* i = Find(dynamic_cast<cmp::TComponent*>(s));
    if (!i || i->Comp == FDesigner->GetRoot()) continue;
    QRect r = i->Rect;
    for (QPoint c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
      p.drawRect(QRect(c - QPoint(kHandle / 2, kHandle / 2), QSize(kHandle, kHandle)));
  }
}

void TFormCanvas::Draw(QPainter& p, const TPlaced& item) const {
  const cmp::TComponent& c = *item.Comp;
  QString caption = QString::fromStdString(CaptionOf(c));
  if (&c == FDesigner->GetRoot()) {
    p.fillRect(item.Rect, Qt::white);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(item.Rect.adjusted(0, 0, -1, -1));
    return;
  }
  if (!item.Control && !item.Container) {  // in the tray
    p.fillRect(item.Rect, QColor(0xF4, 0xF4, 0xEC));
    p.setPen(QColor(0x70, 0x70, 0x60));
    p.drawRect(item.Rect.adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    p.drawText(item.Rect.adjusted(4, 0, -4, 0), Qt::AlignCenter,
               QString::fromStdString(c.GetName()));
    return;
  }
  p.save();
  p.setClipRect(item.Rect.adjusted(0, 0, 1, 1));
  // A control the page does not show until its code does is drawn faint: where it overlaps
  // another, the two are not on the page at once.
  if (Hidden(&c)) p.setOpacity(0.4);
  QColor fill(0xFA, 0xFA, 0xFA);
  ColorProp(c, fill);
  bool button = c.ClassName().find("Button") != std::string::npos;
  if (button) fill = QColor(0xE1, 0xE1, 0xE1);
  // As the page: a label or a text block is bare text on its parent, an input a white box, a
  // button grey; a tab control is its strip of tabs over the shown page, which has no border.
  const std::string& cls = c.ClassName();
  const cmp::TPropInfo* linesProp = c.ClassInfo().FindProperty("Lines");
  const bool textBlock = linesProp && linesProp->Kind == cmp::TPropKind::Strings && !item.Container;
  const bool label = cls.find("Label") != std::string::npos || textBlock;
  const bool input = !textBlock && (cls.find("Edit") != std::string::npos ||
                                    cls.find("Text") != std::string::npos);
  const bool navigator = cls.find("Navigator") != std::string::npos;
  std::vector<const cmp::TComponent*> pages;
  int shown = -1;
  if (item.Control && item.Container)
    for (cmp::TComponent* k : FDesigner->Document()->ChildrenOf(&c)) {
      QRect g;
      if (StoredGeometry(*k, g)) continue;
      if (IsShownPage(k)) shown = int(pages.size());
      pages.push_back(k);
    }
  const bool bare = label || !item.Control || !pages.empty() || navigator;
  if (input && !ColorProp(c, fill)) fill = Qt::white;
  if (navigator) {
    DrawNavigator(p, c, item.Rect);
    p.restore();
    return;
  }
  if (!bare || ColorProp(c, fill)) p.fillRect(item.Rect, fill);
  if (!pages.empty()) DrawTabStrip(p, c, pages, shown, item.Rect);
  if (!bare) {
    p.setPen(QColor(0x76, 0x76, 0x76));
    p.drawRect(item.Rect.adjusted(0, 0, -1, -1));
  }
  p.setPen(Qt::black);
  QRect inner = item.Rect.adjusted(3, 0, -3, 0);
  QImage picture = c.ClassName().find("Image") != std::string::npos ? Picture(c) : QImage();
  if (!picture.isNull()) {
    // As the browser shows it: the picture scaled into the control's box.
    p.drawImage(item.Rect, picture);
  } else if (c.ClassName().find("Image") != std::string::npos) {
    // A picture not found beside the form: a placeholder cross, the name only where it fits.
    p.setPen(QColor(0xB0, 0xB0, 0xB0));
    p.drawLine(item.Rect.topLeft(), item.Rect.bottomRight());
    p.drawLine(item.Rect.topRight(), item.Rect.bottomLeft());
    if (p.fontMetrics().horizontalAdvance(caption) <= inner.width()) {
      p.setPen(Qt::black);
      p.drawText(inner, Qt::AlignCenter, caption);
    }
  } else if (textBlock) {
    // A text block shows its lines, wrapped as the page wraps them.
    QStringList lines;
    if (auto* l = dynamic_cast<const cmp::TStringList*>(std::get<cmp::TObject*>(linesProp->Get(c))))
      for (const std::string& line : l->Items()) lines << QString::fromStdString(line);
    p.setFont(PageFont(c, p.font()));
    if (lines.isEmpty()) {
      p.setPen(QColor(0xA0, 0xA0, 0xA0));  // the name as a hint: the page shows nothing
      lines << QString::fromStdString(c.GetName());
    }
    // The page's block has no padding.
    p.drawText(item.Rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               lines.join('\n'));
  } else if (item.Container || !item.Control) {
    // An empty container shows its name small in a corner; children would hide it.
    if (!item.Container) {
      QFont f = p.font();
      f.setPointSizeF(f.pointSizeF() * 0.8);
      p.setFont(f);
      p.setPen(QColor(0x60, 0x60, 0x60));
      p.drawText(item.Rect.adjusted(3, 1, -3, -1), Qt::AlignRight | Qt::AlignBottom,
                 QString::fromStdString(c.GetName()));
    }
  } else {
    int flags = button ? Qt::AlignCenter : Qt::AlignVCenter | Qt::AlignLeft;
    // A label has no padding in the page.
    if (label) inner = item.Rect;
    p.setFont(PageFont(c, p.font()));
    // An input without text shows its name in grey, as a hint the page does not give.
    if (input && TextProp(c, "Text").empty()) {
      p.setPen(QColor(0xA0, 0xA0, 0xA0));
      caption = QString::fromStdString(c.GetName());
    }
    QString shown = p.fontMetrics().elidedText(caption, Qt::ElideRight, inner.width());
    p.drawText(inner, flags | Qt::TextSingleLine, shown);
  }
  p.restore();
}

void TFormCanvas::mousePressEvent(QMouseEvent* e) {
  if (!FDesigner->Document() || e->button() != Qt::LeftButton) return;
  QPoint pos = e->position().toPoint();
  cmp::TComponent* hit = ComponentAt(pos);
  if (const cmp::TClassInfo* cls = FDesigner->ArmedClass()) {
    // Place into the innermost container under the point; the document falls back to the form.
    cmp::TComponent* parent = hit ? hit : FDesigner->GetRoot();
    const TPlaced* pi = Find(parent);
    QPoint at = pi ? pos - pi->Client.topLeft() : pos - FFormRect.topLeft();
    FDesigner->Disarm();
    FDesigner->PlaceComponent(*cls, parent, at);
    return;
  }
  if (!hit) return;
  if (FDesigner->TabOrderMode()) {
    if (hit != FDesigner->GetRoot()) FDesigner->TabOrderClick(hit);
    return;
  }
  std::vector<cmp::TPersistent*> sel = FDesigner->GetSelections();
  bool selected = std::find(sel.begin(), sel.end(), hit) != sel.end();
  if (e->modifiers() & Qt::ShiftModifier) {
    if (selected)
      sel.erase(std::find(sel.begin(), sel.end(), hit));
    else
      sel.push_back(hit);
    FDesigner->SetSelection(sel);
    return;
  }
  if (!selected) {
    sel = {hit};
    FDesigner->SetSelection(sel);
  }
  // Drag the selection; a lone control grabbed at its lower right corner is resized.
  FDragFrom.clear();
  for (cmp::TPersistent* s : FDesigner->GetSelections()) {
    auto* sc = dynamic_cast<cmp::TComponent*>(s);
    QRect g;
    if (sc && sc != FDesigner->GetRoot() && StoredGeometry(*sc, g)) {
      TStart start;
      start.Comp = sc;
      start.Geometry = g;
      FDragFrom.push_back(std::move(start));
    }
  }
  if (FDragFrom.empty()) return;
  QRect r = RectOf(hit);
  bool corner = FDragFrom.size() == 1 && FDragFrom[0].Comp == hit &&
                (r.bottomRight() - pos).manhattanLength() <= kHandle + 2;
  FDrag = corner ? dragResize : dragMove;
  FDragStart = pos;
  FDragged = false;
  for (TStart& s : FDragFrom) {
    auto it = FIndexOf.find(s.Comp);
    if (it == FIndexOf.end()) continue;
    s.First = it->second;
    s.End = s.First + 1;
    while (s.End < FItems.size() && FItems[s.End].Depth > FItems[s.First].Depth) ++s.End;
    for (size_t i = s.First; i < s.End; ++i) {
      s.Rects.push_back(FItems[i].Rect);
      s.Clients.push_back(FItems[i].Client);
    }
  }
}

void TFormCanvas::DragItems(QPoint d) {
  for (const TStart& s : FDragFrom) {
    if (s.Rects.empty()) continue;
    if (FDrag == dragMove) {
      for (size_t i = s.First; i < s.End; ++i) {
        FItems[i].Rect = s.Rects[i - s.First].translated(d);
        FItems[i].Client = s.Clients[i - s.First].translated(d);
      }
    } else {
      QRect r = s.Rects[0];
      r.setWidth(std::max(4, r.width() + d.x()));
      r.setHeight(std::max(4, r.height() + d.y()));
      FItems[s.First].Rect = r;
      FItems[s.First].Client = r;
    }
  }
  update();
}

void TFormCanvas::mouseMoveEvent(QMouseEvent* e) {
  if (FDrag == dragNone) return;
  QPoint d = e->position().toPoint() - FDragStart;
  if (!FDragged && d.manhattanLength() < 3) return;
  FDragged = true;
  // Snapping moves the grabbed control's corner onto the grid; the others keep their offsets.
  if (FDesigner->SnapToGrid() && !FDragFrom.empty()) {
    QRect g = FDragFrom[0].Geometry;
    if (FDrag == dragMove)
      d = QPoint(FDesigner->Snap(g.left() + d.x()) - g.left(), FDesigner->Snap(g.top() + d.y()) - g.top());
    else
      d = QPoint(FDesigner->Snap(g.right() + 1 + d.x()) - g.right() - 1,
                 FDesigner->Snap(g.bottom() + 1 + d.y()) - g.bottom() - 1);
  }
  for (const TStart& s : FDragFrom) {
    QRect g = s.Geometry;
    if (FDrag == dragMove) {
      cmp::SetPropValue(*s.Comp, "Left", cmp::TValue(int64_t(g.left() + d.x())));
      cmp::SetPropValue(*s.Comp, "Top", cmp::TValue(int64_t(g.top() + d.y())));
    } else {
      cmp::SetPropValue(*s.Comp, "Width", cmp::TValue(int64_t(std::max(4, g.width() + d.x()))));
      cmp::SetPropValue(*s.Comp, "Height", cmp::TValue(int64_t(std::max(4, g.height() + d.y()))));
    }
  }
  DragItems(d);
}

void TFormCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (FDrag == dragNone) return;
  mouseMoveEvent(e);
  bool moving = FDrag == dragMove;
  FDrag = dragNone;
  if (FDragged) {  // one undoable change for the whole drag
    std::vector<cmp::TComponent*> moved;
    for (const TStart& s : FDragFrom) moved.push_back(s.Comp);
    FDesigner->ChangedOnly(moved, moving ? "Move" : "Resize");
    Rebuild();
  }
  FDragged = false;
  FDragFrom.clear();
}

void TFormCanvas::mouseDoubleClickEvent(QMouseEvent* e) {
  cmp::TComponent* hit = ComponentAt(e->position().toPoint());
  if (hit && hit != FDesigner->GetRoot()) FDesigner->RunEditor(hit, -1);
}

void TFormCanvas::contextMenuEvent(QContextMenuEvent* e) {
  cmp::TComponent* hit = ComponentAt(e->pos());
  if (!hit) return;
  auto sel = FDesigner->GetSelections();
  if (std::find(sel.begin(), sel.end(), hit) == sel.end()) FDesigner->SetSelection({hit});
  QMenu menu(this);
  FDesigner->FillContextMenu(menu);
  if (!menu.isEmpty()) menu.exec(e->globalPos());
}

void TFormCanvas::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Delete) {
    FDesigner->DeleteSelection();
    return;
  }
  bool resize = e->modifiers() & Qt::ShiftModifier;
  switch (e->key()) {
    case Qt::Key_Left: FDesigner->Nudge(-1, 0, resize); return;
    case Qt::Key_Right: FDesigner->Nudge(1, 0, resize); return;
    case Qt::Key_Up: FDesigner->Nudge(0, -1, resize); return;
    case Qt::Key_Down: FDesigner->Nudge(0, 1, resize); return;
    default: break;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace ksd
