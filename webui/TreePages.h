// SPDX-License-Identifier: MIT
#pragma once
// The security dialog's trees read from their tables a page at a time, so a dialog over
// 100,000 users reads what its first screen shows:
//
//   TTreePager users(TTreeRows::ForTable(userBinding, {}), {});
//   users.Reset("");                    // the first page, and the count of top names
//   for (const TTreeRow& r : users.Rows()) ...
//   users.Next();                       // the page after it, as the person scrolls
//
// Top names come in name order (ASCII letter case ignored, then the exact text), each followed
// by its children in the same order; a search keeps the top names holding its text anywhere,
// ignoring ASCII letter case. Rows without a name show as empty names, before the others.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/uBindary.h"
#include "platform/data/Connection.h"

namespace secweb {

// One row of a tree: a top name, or a child of one (Child set).
struct TTreeRow {
  std::string Root;
  std::optional<std::string> Child;
  bool operator==(const TTreeRow&) const = default;
};

// The order of the trees' names: ASCII letter case ignored first, then the exact text.
bool NameLess(const std::string& a, const std::string& b);

// Where a tree's rows come from: a table's name column, and for trees with children a second
// table of (owner, child) pairs matched to the top names ignoring ASCII letter case. Every
// call reads the database and raises cmp::EDatabaseError as the data layer does.
class TTreeRows {
 public:
  virtual ~TTreeRows() = default;

  // Top names holding Search, after From (exclusive; null: from the first), in name order, or
  // before From in reverse order when Backward; at most Limit.
  virtual std::vector<std::string> Roots(const std::string& Search, const std::string* From,
                                         bool Backward, int Limit) = 0;
  // The number of top names holding Search; with Bound, of those before it (after it, when
  // After).
  virtual int64_t Count(const std::string& Search, const std::string* Bound, bool After) = 0;
  // A child row as stored, and what the tree shows of it (null: nothing, its user is gone).
  struct TChildRow {
    std::string Owner, Child;
    std::optional<std::string> Shown;
  };
  // The children of the top names Roots (in name order; with FoldOwner those whose key they
  // share), in order, after the child After of the first (when given); at most Limit.
  virtual std::vector<TChildRow> Children(const std::vector<std::string>& Roots,
                                          const std::string* After, int Limit) = 0;
  virtual bool HasChildren() const = 0;

  // Whether a child row's owner matches a top name ignoring ASCII letter case (else exactly).
  virtual bool FoldOwner() const = 0;

  // The rows of a binding's table (its data set a table on a connection) by NameColumn;
  // Distinct: each name once. Children: the table of a second binding, by its owner and child
  // columns; with Spelling, each child is shown as that table's column spells it, ignoring
  // ASCII letter case, and a child it lacks is left out (Child null, still counted in Limit).
  // Null when a binding's data set is not a table with a connection: the caller then reads the
  // rows with InMemory.
  struct TChildren {
    const sec::TvixBindary* Binding = nullptr;
    std::string OwnerColumn, ChildColumn;
    bool FoldOwner = false;
    const sec::TvixBindary* Spelling = nullptr;
    std::string SpellingColumn;
  };
  static std::unique_ptr<TTreeRows> ForTable(const sec::TvixBindary& Binding,
                                             const std::string& NameColumn, bool Distinct,
                                             const TChildren& Children);
  // The same over rows held in memory (a host's data set of another kind; the reference the
  // tests hold the tables' reading to).
  // Spelling, when given, as TChildren's.
  static std::unique_ptr<TTreeRows> InMemory(std::vector<std::string> Names, bool Distinct,
                                             std::vector<TTreeRow> Children, bool HasChildren,
                                             bool FoldOwner,
                                             std::optional<std::vector<std::string>> Spelling);
};

// Creates, when missing, the index the membership tree reads a group's members by (the seed
// schema has it; older databases get it on start). Table and columns as the demo names them.
void CreateMembershipIndex(db::TConnection& Connection);

// A window of a tree's rows: what the page holds, moved a page at a time.
class TTreePager {
 public:
  // How much the window reads at a time and holds.
  struct TOptions {
    int PageRows = 50;   // rows read at a time
    int MaxRows = 600;   // rows held; the first ones go when more come
  };
  TTreePager(std::unique_ptr<TTreeRows> Rows, TOptions Options);

  // The first page of the top names holding Search.
  void Reset(const std::string& Search);
  // The same rows again from the first top name held (the tables changed).
  void Reload();
  // The page after the rows held; returns the number of rows added at the end. Rows dropped
  // from the front go first (DroppedFront).
  int Next();
  // The page before the rows held, or the first or last page: the window anew.
  void Prior();
  void First() { Reset(FSearch); }
  void Last();

  const std::vector<TTreeRow>& Rows() const { return FRows; }
  // Rows the last Next dropped from the front.
  int DroppedFront() const { return FDropped; }
  // The position (1-based) of the first top name held among all holding the search, and
  // their count.
  int64_t FirstPosition() const { return FFirstPos; }
  int64_t Total() const { return FTotal; }
  const std::string& Search() const { return FSearch; }
  bool MoreAfter() const;
  bool MoreBefore() const { return FFirstPos > 1; }

 private:
  // Rows after After (null: from the first), at most Limit; After a top name without Child
  // continues with its children, unless AfterWhole (they are passed too). Given: the top
  // names to start with, all there are, in place of reading them.
  std::vector<TTreeRow> Forward(const TTreeRow* After, bool AfterWhole, int Limit,
                                const std::vector<std::string>* Given = nullptr);
  // Rows from the top name Root on (or the first after it, when it went).
  std::vector<TTreeRow> ForwardFrom(const std::string& Root, int Limit);
  // The window of Limit rows from the top name Back names before From (null: the end).
  void WindowBefore(const std::string* From, int Back, int Limit);
  int64_t RootCount() const;
  // Adds a child row read for Root, unless it is not Root's or is shown already.
  void Take(std::vector<TTreeRow>& Out, const std::string& Root, const TTreeRows::TChildRow& Kid) const;

  std::unique_ptr<TTreeRows> FSource;
  TOptions FOptions;
  std::string FSearch;
  std::vector<TTreeRow> FRows;
  int64_t FFirstPos = 1;
  int64_t FTotal = 0;
  int FDropped = 0;
  bool FAtEnd = true;  // the last read reached the end
  // Every top name holding the search, when the first read of the window found them all.
  std::optional<std::vector<std::string>> FKnownRoots;
};

}  // namespace secweb
