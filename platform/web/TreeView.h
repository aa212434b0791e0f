// SPDX-License-Identifier: MIT
#pragma once
// TIWTreeView: a tree whose items live in one flat, indexed list; each item has a parent item
// or none. Items expand and collapse in the browser; the tree keeps which items are collapsed
// (the browser posts it with every event), so a new rendering shows the tree as the user left
// it. A click on an item runs TreeItemClick with the item: a full submit, or an asynchronous
// post with AsyncItemClick. An asynchronous answer carries the items that changed, not the tree.
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/components/StringList.h"
#include "platform/web/Control.h"
#include "platform/web/PageDiff.h"

namespace web {

class TIWTreeView;

// An item of a tree view, owned by the tree; its caption is HTML by contract.
class TIWTreeViewItem {
 public:
  TIWTreeViewItem(const TIWTreeViewItem&) = delete;
  TIWTreeViewItem& operator=(const TIWTreeViewItem&) = delete;

  // HTML by contract: whoever sets it escapes the names it puts in.
  const std::string& GetCaption() const { return FCaption; }
  void SetCaption(const std::string& v) { SetShown(FCaption, v); }
  // Unique within the tree (a default one is given); clicks and ScrollToName refer to it.
  const std::string& GetName() const { return FName; }
  void SetName(const std::string& v);
  int64_t GetTag() const { return FTag; }
  void SetTag(int64_t v) { FTag = v; }
  // The item owns its user data; setting frees the previous list.
  cmp::TStringList* GetUserData() const { return FUserData.get(); }
  void SetUserData(cmp::TStringList* list) { FUserData.reset(list); }
  TIWTreeViewItem* GetParentItem() const { return FParent; }
  // The writable font: whoever asks for it may change the item's look.
  TIWFont* GetFont() {
    Touched();
    return &FFont;
  }
  const TIWFont* GetFont() const { return &FFont; }
  // Pictures: an item with children shows a folder (open when expanded), one without the
  // document picture.
  const std::string& GetImageOpenFolder() const { return FImageOpen; }
  void SetImageOpenFolder(const std::string& v) { SetShown(FImageOpen, v); }
  const std::string& GetImageClosedFolder() const { return FImageClosed; }
  void SetImageClosedFolder(const std::string& v) { SetShown(FImageClosed, v); }
  const std::string& GetImageDocument() const { return FImageDocument; }
  void SetImageDocument(const std::string& v) { SetShown(FImageDocument, v); }

  // Where a top item stands among all the tree's top items when the page holds only some of
  // them (aria-posinset, aria-setsize, for screen readers); 0: the page holds them all.
  int64_t GetPosInSet() const { return FPosInSet; }
  int64_t GetSetSize() const { return FSetSize; }
  void SetPosition(int64_t Pos, int64_t Size) {
    if (Pos == FPosInSet && Size == FSetSize) return;
    FPosInSet = Pos;
    FSetSize = Size;
    Touched();
  }

  TIWTreeView* Tree() const { return FTree; }
  // The item's position in the tree's flat list.
  int Index() const { return FIndex; }
  bool HasChildren() const { return FChildCount > 0; }

 private:
  friend class TIWTreeViewItems;
  friend class TIWTreeView;
  TIWTreeViewItem(TIWTreeView* tree, TIWTreeViewItem* parent) : FTree(tree), FParent(parent) {}
  // What the item renders changed: the tree is marked and notes the item.
  void Touched();
  void SetShown(std::string& field, const std::string& v) {
    if (field == v) return;
    field = v;
    Touched();
  }

  TIWTreeView* FTree;
  TIWTreeViewItem* FParent;  // not owned; children go when their parent goes
  int FIndex = 0;            // position in the tree's list, kept by the list
  int FChildCount = 0;       // items whose parent this is
  uint8_t FLogged = 0;       // on the tree's log of changed items (TIWTreeView::kLog...)
  std::string FCaption;
  std::string FName;
  int64_t FTag = 0;
  int64_t FPosInSet = 0, FSetSize = 0;
  std::unique_ptr<cmp::TStringList> FUserData;
  TIWFont FFont;
  std::string FImageOpen, FImageClosed, FImageDocument;
};

// The flat list of a tree's items, in the order they were added.
class TIWTreeViewItems {
 public:
  explicit TIWTreeViewItems(TIWTreeView* tree) : FTree(tree) {}
  ~TIWTreeViewItems() { Clear(); }

  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EListError outside 0..Count-1.
  TIWTreeViewItem* Items(int Index) const;
  TIWTreeViewItem* operator[](int Index) const { return Items(Index); }
  // Adds an item at the end of the list, under Parent (null: at the top), with a default name.
  TIWTreeViewItem* Add(TIWTreeViewItem* Parent = nullptr);
  // The same with that name (none: the default), which saves renaming the item after.
  TIWTreeViewItem* Add(TIWTreeViewItem* Parent, std::string Name);
  // Deletes the item and, with it, every item below it.
  void Delete(int Index);
  void Delete(TIWTreeViewItem* Item) { Delete(IndexOf(Item)); }
  void Clear();
  // -1 when the item is not in this tree. Constant time: a tree of many thousand items is
  // looked up on every click.
  int IndexOf(const TIWTreeViewItem* Item) const;
  // The first item of that name, or null.
  TIWTreeViewItem* FindByName(std::string_view Name) const;

 private:
  TIWTreeView* FTree;
  friend class TIWTreeViewItem;
  // The name index follows additions, renames and deletions; an item leaves it before its name
  // changes.
  void Name(TIWTreeViewItem* Item);
  void Unname(TIWTreeViewItem* Item);
  void Forget(TIWTreeViewItem* Item);

  std::vector<TIWTreeViewItem*> FItems;  // owned
  // Items by name, kept as they are added, so the first click after a fill of many thousand
  // items costs no more than the next: open addressing on the names' hashes, with nothing
  // allocated per item, so the fill hardly pays for it.
  class TNameIndex {
   public:
    void Insert(TIWTreeViewItem* Item);
    void Erase(const TIWTreeViewItem* Item);  // Requires: its name unchanged since Insert
    TIWTreeViewItem* Find(std::string_view Name) const;  // of several, the first in the list
    void Clear();

   private:
    struct TSlot {
      size_t Hash = 0;
      TIWTreeViewItem* Item = nullptr;  // null: never used
    };
    void Grow();
    std::vector<TSlot> FSlots;  // a power of two, at most half used
    size_t FUsed = 0;           // slots ever taken since the last growth
    size_t FLive = 0;
  };
  TNameIndex FByName;
  int64_t FSerial = 0;                    // for default names; never reused
};

using TIWTreeItemClickEvent = std::function<void(cmp::TObject* Sender, TIWTreeViewItem* ATreeViewItem)>;
// Which items a tree that holds only some asks for (wire::kFetch...).
enum class TTreeFetch { Next, Prior, First, Last };
using TIWTreeFetchEvent = std::function<void(cmp::TObject* Sender, TTreeFetch To)>;

class TIWTreeView : public TIWControl, public TIWItemizedControl {
  CMP_CLASS(TIWTreeView, TIWControl)
 public:
  explicit TIWTreeView(cmp::TComponent* AOwner);
  ~TIWTreeView() override;

  TIWTreeViewItems& Items() { return FItems; }
  const TIWTreeViewItems& Items() const { return FItems; }
  TIWTreeViewItem* GetSelected() const { return FSelected; }
  void SetSelected(TIWTreeViewItem* item);
  // The item the browser scrolls into view.
  std::string GetScrollToName() const { return FScrollToName; }
  void SetScrollToName(const std::string& v) { Set(FScrollToName, v); }
  bool GetShowFrame() const { return FShowFrame; }
  void SetShowFrame(bool v) { Set(FShowFrame, v); }
  bool GetAutoIndent() const { return FAutoIndent; }  // off: every level starts at the left
  void SetAutoIndent(bool v) { Set(FAutoIndent, v); }
  int64_t GetIndent() const { return FIndent; }
  void SetIndent(int64_t v) { Set(FIndent, v); }
  int64_t GetItemImageWidth() const { return FImageWidth; }
  void SetItemImageWidth(int64_t v) { Set(FImageWidth, v); }
  int64_t GetItemImageHeight() const { return FImageHeight; }
  void SetItemImageHeight(int64_t v) { Set(FImageHeight, v); }
  // On: items expand and collapse in the browser; off: every item is shown expanded.
  bool GetExpandOnClient() const { return FExpandOnClient; }
  void SetExpandOnClient(bool v);
  // On: an item click posts asynchronously, and the answer updates only the items and controls
  // that changed; for handlers that change this page (one that shows another form still works:
  // the browser then loads it). Off: a full submit.
  bool GetAsyncItemClick() const { return FAsyncItemClick; }
  void SetAsyncItemClick(bool v) { Set(FAsyncItemClick, v); }
  TIWTreeItemClickEvent GetTreeItemClick() const { return FTreeItemClick; }
  void SetTreeItemClick(TIWTreeItemClickEvent v) {
    FTreeItemClick = std::move(v);
    Changed();
  }

  // A tree that holds a window of its items: the browser asks for more as one scrolls or
  // moves past the items it has (asynchronously); the handler changes the items. The items'
  // positions (SetPosition) tell the browser whether there are more before or after.
  TIWTreeFetchEvent GetOnFetch() const { return FOnFetch; }
  void SetOnFetch(TIWTreeFetchEvent v) {
    FOnFetch = std::move(v);
    Changed();
  }

  bool IsCollapsed(const TIWTreeViewItem* item) const;
  void SetCollapsed(const TIWTreeViewItem* item, bool collapsed);

  // A large tree's page: only the top-level items whose text holds Filter (anywhere, ignoring
  // letter case) are shown, with their children, and at most ShownLimit items in all (0: no
  // limit); a line under the list says that there are more. The tree then goes whole with each
  // answer, which costs no more than the items shown.
  std::string GetFilter() const { return FFilter; }
  void SetFilter(const std::string& v);
  int64_t GetShownLimit() const { return FShownLimit; }
  void SetShownLimit(int64_t v);
  // The top-level items the filter lets through.
  int MatchCount() const;
  // Whether a top-level item's text holds the filter.
  bool Matches(const TIWTreeViewItem* item) const;

  bool HasInput() const override { return FExpandOnClient; }
  void ReadPostedValue(const TPostedValues& values) override;
  // The collapsed items' names, one per line: a large tree posts a long list.
  int64_t MaxPostedChars() const override { return 64 * 1024; }
  std::span<const TIWEventSlot> Events() const override;

  // TIWItemizedControl: the page diff's view of the items.
  void ItemsShown(const TRenderContext& ctx) override;
  bool ItemUpdates(const TRenderContext& ctx, TItemUpdate& out) override;
  void ShowPosted(THtmlNode& shown) const override;

 protected:
  THtmlNode RenderElement(const TRenderContext& ctx) const override;

 private:
  friend class TIWTreeViewItems;
  friend class TIWTreeViewItem;
  // Changes of items since the page diff noted the tree: at most kMaxLogged, else (or after a
  // Clear) the tree goes whole, which a refill costs anyway.
  static constexpr size_t kMaxLogged = 64;
  static constexpr uint8_t kLogTouched = 1, kLogAdded = 2;
  struct TItemLog {
    bool Whole = false;
    std::vector<TIWTreeViewItem*> Touched;  // shown items whose own row may differ
    std::vector<TIWTreeViewItem*> Added;    // in list order; not shown yet
    std::vector<std::string> Removed;       // shown items gone, the top-most of each deletion
  };
  void Touch(TIWTreeViewItem* item);
  void ItemAdded(TIWTreeViewItem* item);
  // Top: the item was deleted itself, not with an item above it.
  void ItemRemoved(TIWTreeViewItem* item, bool top);
  void LogWhole();
  void ForgetLog();
  void ItemClicked(const cmp::TStringList& params);
  void Fetched(const cmp::TStringList& params);
  // A page of items fetched travels as item changes, not as the whole tree.
  size_t MaxLogged() const { return FOnFetch ? 4096 : kMaxLogged; }
  struct TTabStop {
    int Index = -1;                       // the tree's tabindex; -1: no stop (disabled)
    const TIWTreeViewItem* Item = nullptr;  // the caption that carries it
  };
  TTabStop StopOf(const TRenderContext& ctx) const;
  struct TLinks {
    std::vector<int> First, Next;  // by list index
    int Roots = -1;
  };
  // Renders the siblings that start at list index First.
  // Budget: the items that may still be shown, counted down; items past it are left out.
  void RenderLevel(THtmlNode& into, int First, const TLinks& links, const TTabStop& stop,
                   int64_t& budget) const;
  // The same, written straight as HTML.
  void WriteLevel(THtmlStream& out, int First, const TLinks& links, const TTabStop& stop,
                  int64_t& budget) const;
  static int LevelOf(const TIWTreeViewItem* item);  // 1 for a root
  // Whether the filter or the limit may keep items out of the page.
  bool Windowed() const { return !FFilter.empty() || FShownLimit > 0; }
  size_t WindowHash(const TRenderContext& ctx) const;
  // The logged changes of the items as operations on what the browser shows.
  bool ItemChanges(const TRenderContext& ctx, TItemUpdate& out);  // of the whole element as it renders now
  // The items the page shows, in page order; more: set when some were left out.
  std::vector<const TIWTreeViewItem*> WindowItems(bool* more) const;
  // The item's own element: its toggle, picture and caption, without its children.
  THtmlNode RenderItem(const TIWTreeViewItem* item, const TTabStop& stop) const;

  TIWTreeViewItems FItems;
  TIWTreeViewItem* FSelected = nullptr;  // not owned; cleared when the item goes
  std::string FScrollToName;
  bool FShowFrame = false;
  bool FAutoIndent = true;
  int64_t FIndent = 16;
  int64_t FImageWidth = 16;
  int64_t FImageHeight = 16;
  bool FExpandOnClient = true;
  bool FAsyncItemClick = false;
  std::set<std::string, std::less<>> FCollapsed;  // item names
  std::string FFilter;       // folded to lower case
  int64_t FShownLimit = 0;
  TIWTreeItemClickEvent FTreeItemClick;
  TIWTreeFetchEvent FOnFetch;
  TItemLog FLog;
  // What the browser was last told beside the items: the item scrolled to and the tab stop
  // (its item is compared, never read; cleared when it goes).
  std::string FShownScroll;
  TTabStop FShownStop;
  size_t FShownWindow = 0;  // while Windowed: WindowHash of what the browser shows
  // The links of the items the filter lets through, and how many top ones that is, kept while
  // the items and the filter stay as they were: a search's keystroke walks the items once.
  const TLinks& FilteredLinks(int* matches = nullptr) const;
  mutable struct {
    bool Valid = false;
    TLinks Links;
    std::vector<int> Last;  // scratch, kept for its memory
    int Matches = 0;
  } FFiltered;
  void ItemsChanged() { FFiltered.Valid = false; }
  // While Windowed: the items the browser shows, in page order, and whether each is a top one.
  std::vector<std::pair<std::string, bool>> FShownRoots;
};

}  // namespace web
