// SPDX-License-Identifier: MIT
// A data set's edits: the pending values of an edit or insert, posted in one statement.
#include "platform/data/DataSet.h"

#include "platform/components/Exceptions.h"
#include "platform/data/Cursor.h"

namespace db {

// Holds the values of an edited or inserted row apart from the page until Post writes them. Append
// and Edit fill FPending and clear FPendingSet, which has one flag per field; Post sends only the
// flagged columns and makes the row the cursor returns the current one. Cancel drops the pending
// values and, after an insert, restores the row Append copied. ChangeCurrentRow and Delete write
// by the current row's key, without the pending values.
void TDataSet::Append() {
  CheckWritable();
  CheckBrowseOrPost();
  FBeforeInsert = FPage.CopyCurrent();
  FHadRowBeforeInsert = FPage.HasRow();
  FPending.assign(FFields.size(), TVariant{});
  FPendingSet.assign(FFields.size(), false);
  FState = dsInsert;
}

void TDataSet::Edit() {
  CheckWritable();
  if (FState == dsEdit || FState == dsInsert) return;
  if (!FPage.HasRow()) {
    Append();
    return;
  }
  TRowSet row = FCursor->ByKey(CurrentKey(), FFilterConditions);
  if (row.Count == 0)
    throw cmp::EDatabaseError("Cannot edit " + SourceName() + ": the row was deleted by another session");
  SetCurrent(std::move(row));
  // A row's cells start with its key: with one key cell, field 0 is the row's second cell.
  const TCell* cells = FPage.Current() + FCursor->KeyCells();
  FPending.clear();
  for (size_t i = 0; i < FFields.size(); ++i) FPending.push_back(FPage.Rows().Value(cells[i]));
  FPendingSet.assign(FFields.size(), false);
  FState = dsEdit;
}

void TDataSet::Cancel() {
  if (FState == dsInsert) {
    if (FHadRowBeforeInsert)
      SetCurrent(std::move(FBeforeInsert));
    else
      SetNoRow();
    FBeforeInsert = {};
  }
  if (FState == dsEdit || FState == dsInsert) {
    FState = dsBrowse;
    FPending.clear();
    FPendingSet.clear();
  }
}

void TDataSet::Post() {
  CheckActive();
  if (FState != dsEdit && FState != dsInsert) return;
  std::vector<int> columns;  // unset columns take their defaults, or keep their values
  std::vector<TVariant> values;
  for (size_t i = 0; i < FFields.size(); ++i) {
    if (!FPendingSet[i]) continue;
    columns.push_back(static_cast<int>(i));
    values.push_back(FPending[i]);
  }
  TRowSet row;
  if (FState == dsInsert) {
    row = FCursor->Insert(columns, values);
  } else {
    // An edit that set no field ends as a cancel, without a statement; an insert is sent even
    // then.
    if (columns.empty()) {
      Cancel();
      return;
    }
    row = FCursor->Update(CurrentKey(), columns, values);
  }
  // Raised before the state changes, so the pending values remain for Cancel or another Post.
  if (row.Count == 0)
    throw cmp::EDatabaseError("Cannot post to " + SourceName() + ": the row was deleted by another session");
  SetCurrent(std::move(row));
  FState = dsBrowse;
  FPending.clear();
  FPendingSet.clear();
  FBeforeInsert = {};
  FPage.RestartSize();
  FEof = FBof = false;
}

bool TDataSet::ChangeCurrentRow(const std::vector<TColumnChange>& Changes, bool Lasting) {
  CheckWritable();
  if (FState != dsBrowse || !FPage.HasRow())
    throw cmp::EDatabaseError("Cannot update " + SourceName() + ": there is no current row");
  TRowSet row = FCursor->Change(CurrentKey(), Changes, Lasting);
  // No row came back: Refresh reads the key again and, if the row is gone, moves to a neighbour.
  if (row.Count == 0) {
    Refresh();
    return false;
  }
  SetCurrent(std::move(row));  // as Refresh would read it
  return true;
}

void TDataSet::Delete() {
  CheckWritable();
  if (FState == dsInsert) {
    Cancel();
    return;
  }
  if (FState == dsEdit) Cancel();
  if (!FPage.HasRow()) throw cmp::EDatabaseError("Cannot delete from an empty data set (" + SourceName() + ")");
  FCursor->Delete(CurrentKey());
  // A row another session deleted first is gone all the same.
  MoveAfterLoss();
}

}  // namespace db
