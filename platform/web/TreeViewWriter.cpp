// SPDX-License-Identifier: MIT
// Writing a tree's items: as nodes for comparison and changes, or straight as HTML for a
// whole page of many thousand.
#include "platform/web/TreeView.h"

#include "platform/components/TextUtils.h"

namespace web {

int TIWTreeView::LevelOf(const TIWTreeViewItem* item) {
  int level = 1;
  for (const TIWTreeViewItem* p = item->GetParentItem(); p; p = p->GetParentItem()) ++level;
  return level;
}

void TIWTreeView::WriteLevel(THtmlStream& out, int first, const TLinks& links,
                             const TTabStop& stop, int64_t& budget) const {
  std::string css;
  for (int i = first; i >= 0; i = links.Next[static_cast<size_t>(i)]) {
    if (budget <= 0) {
      budget = -1;  // some were left out
      return;
    }
    --budget;
    const TIWTreeViewItem* item = FItems[i];
    const int child = links.First[static_cast<size_t>(i)];
    const bool folder = item->HasChildren();
    const bool collapsed = folder && IsCollapsed(item);
    out.Open("li");
    out.Attr(wire::kAttrItem, item->GetName());
    out.Attr("role", "none");  // before the class, as the element writer orders them
    if (folder) {
      css = "ks-folder";
      if (collapsed) css.append(" ").append(wire::kClassCollapsed);
      if (item == FSelected) css += " ks-selected";
      out.Attr("class", css);
    } else if (item == FSelected) {
      out.Attr("class", "ks-selected");
    }
    out.EndOpen();
    if (folder) {
      out.Open("span");
      out.Attr("class", FExpandOnClient ? wire::kClassToggle : "ks-space");
      out.EndOpen();
      out.Close("span");
    }
    const std::string& img = folder ? (collapsed ? item->GetImageClosedFolder() : item->GetImageOpenFolder())
                                    : item->GetImageDocument();
    if (!img.empty()) {
      out.Open("img");
      out.Attr("src", img);
      out.Attr("alt", "");
      if (folder && FExpandOnClient && item->GetImageOpenFolder() != item->GetImageClosedFolder()) {
        out.Attr(wire::kAttrOpen, item->GetImageOpenFolder());
        out.Attr(wire::kAttrClosed, item->GetImageClosedFolder());
      }
      out.EndOpen();
    }
    out.Open("a");
    if (stop.Index >= 0 && item == stop.Item) out.Attr("tabindex", std::to_string(stop.Index));
    out.Attr("role", "treeitem");
    out.Attr("aria-level", std::to_string(LevelOf(item)));
    if (item->GetSetSize() > 0) {
      out.Attr("aria-posinset", std::to_string(item->GetPosInSet()));
      out.Attr("aria-setsize", std::to_string(item->GetSetSize()));
    }
    if (item == FSelected) out.Attr("aria-selected", "true");
    if (folder) out.Attr("aria-expanded", collapsed ? "false" : "true");
    out.Attr("class", wire::kClassCaption);
    if (std::string c = ColorToCss(item->GetFont()->GetColor()); !c.empty()) out.Attr("style", "color:" + c + ";");
    out.EndOpen();
    out.Raw(item->GetCaption());
    out.Close("a");
    if (child >= 0 && budget <= 0) budget = -1;  // its children are left out
    if (child >= 0 && budget > 0) {
      out.Open("ul");
      out.Attr("role", "group");
      out.EndOpen();
      WriteLevel(out, child, links, stop, budget);
      out.Close("ul");
    }
    out.Close("li");
  }
}

void TIWTreeView::RenderLevel(THtmlNode& into, int first, const TLinks& links,
                              const TTabStop& stop, int64_t& budget) const {
  if (first < 0) return;
  for (int i = first; i >= 0; i = links.Next[static_cast<size_t>(i)]) {
    if (budget <= 0) {
      budget = -1;
      return;
    }
    --budget;
    THtmlNode& li = into.Add(RenderItem(FItems[i], stop));
    if (const int child = links.First[static_cast<size_t>(i)]; child >= 0 && budget <= 0)
      budget = -1;
    else if (child >= 0)
      RenderLevel(li.Add(THtmlNode("ul")).Attr("role", "group"), child, links, stop, budget);
  }
}

THtmlNode TIWTreeView::RenderItem(const TIWTreeViewItem* item, const TTabStop& stop) const {
  // Only what differs from an item's defaults is written: a leaf has no class, a caption no
  // tab stop but on one item, and the script finds the item's name and the tree from the
  // elements around a click.
  const bool folder = item->HasChildren();
  const bool collapsed = folder && IsCollapsed(item);
  THtmlNode li("li");
  li.Attr(wire::kAttrItem, item->GetName());
  if (folder) li.AddClass("ks-folder");
  if (collapsed) li.AddClass(wire::kClassCollapsed);
  if (item == FSelected) li.AddClass("ks-selected");
  li.Attr("role", "none");
  li.Children().reserve(3);
  // A leaf's place for the toggle is the style sheet's padding.
  if (folder) li.Add(THtmlNode("span")).AddClass(FExpandOnClient ? wire::kClassToggle : "ks-space");
  const std::string& img = folder ? (collapsed ? item->GetImageClosedFolder() : item->GetImageOpenFolder())
                                  : item->GetImageDocument();
  if (!img.empty()) {
    THtmlNode& im = li.Add(THtmlNode("img"));
    im.Attr("src", img);
    im.Attr("alt", "");
    // The script swaps the picture as the folder opens and closes; one picture for both
    // needs no swap.
    if (folder && FExpandOnClient && item->GetImageOpenFolder() != item->GetImageClosedFolder()) {
      im.Attr(wire::kAttrOpen, item->GetImageOpenFolder());
      im.Attr(wire::kAttrClosed, item->GetImageClosedFolder());
    }
  }
  THtmlNode& caption = li.Add(THtmlNode("a"));
  caption.AddClass(wire::kClassCaption);
  if (stop.Index >= 0 && item == stop.Item) caption.Attr("tabindex", std::to_string(stop.Index));
  caption.Attr("role", "treeitem");
  caption.Attr("aria-level", std::to_string(LevelOf(item)));
  if (item->GetSetSize() > 0) {
    caption.Attr("aria-posinset", std::to_string(item->GetPosInSet()));
    caption.Attr("aria-setsize", std::to_string(item->GetSetSize()));
  }
  if (item == FSelected) caption.Attr("aria-selected", "true");
  if (folder) caption.Attr("aria-expanded", collapsed ? "false" : "true");
  if (std::string c = ColorToCss(item->GetFont()->GetColor()); !c.empty()) caption.Style("color", c);
  caption.Add(THtmlNode::Raw(item->GetCaption()));
  return li;
}

}  // namespace web
