// SPDX-License-Identifier: MIT
#pragma once
// The canvas: the form's controls drawn at their stored places and sizes with their captions,
// and the form's other components in a tray below it. Controls are selected, moved and
// resized with the mouse; a class armed in the palette is placed where the user clicks.
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/components/Classes.h"

namespace ksd {

class TDesignerWindow;

class TFormCanvas : public QWidget {
 public:
  explicit TFormCanvas(TDesignerWindow* Designer);

  // Lays the form out again after any change; keeps nothing that a change may free.
  void Rebuild();
  // Where a component is drawn, in canvas coordinates; empty when it is not drawn.
  QRect RectOf(const cmp::TComponent* c) const;
  // The topmost component drawn at p, or null.
  cmp::TComponent* ComponentAt(QPoint p) const;
  // Where the form's client area starts on the canvas.
  static constexpr int kMargin = 12;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  struct TPlaced {
    cmp::TComponent* Comp;
    QRect Rect;      // on the canvas
    QRect Client;    // where its children are placed
    bool Control;    // has a stored place and size
    bool Container;  // others are drawn inside it
    int Depth = 0;   // what follows it with a greater depth is drawn inside it
  };
  void Place(cmp::TComponent* c, QPoint origin, int depth);
  const TPlaced* Find(const cmp::TComponent* c) const;
  void Draw(QPainter& p, const TPlaced& item) const;
  bool IsShownPage(const cmp::TComponent* page) const;
  // The picture an image control shows, from the form's files; null when there is none.
  QImage Picture(const cmp::TComponent& c) const;
  mutable std::map<QString, QImage> FPictures;  // by path, read once

  TDesignerWindow* FDesigner;
  std::vector<TPlaced> FItems;  // drawing order: parents before children
  std::unordered_map<const cmp::TComponent*, size_t> FIndexOf;  // into FItems
  QRect FFormRect;
  enum { dragNone, dragMove, dragResize } FDrag = dragNone;
  QPoint FDragStart;
  struct TStart {
    cmp::TComponent* Comp;
    QRect Geometry;  // stored Left, Top, Width, Height
    size_t First = 0, End = 0;  // its items and those drawn inside it
    std::vector<QRect> Rects, Clients;  // theirs when the drag began
  };
  // A drag step moves the dragged items and what is inside them; nothing else is laid out.
  void DragItems(QPoint Delta);
  std::vector<TStart> FDragFrom;
  bool FDragged = false;
};

// The stored place of a component that has Left, Top, Width and Height; false otherwise.
bool StoredGeometry(const cmp::TComponent& c, QRect& r);

}  // namespace ksd
