// SPDX-License-Identifier: MIT
#pragma once
// Keeps a data set's open state across a call: what the guard opened is closed again when it
// goes, also when the call raised. Closing only drops state, so an error while the destructor
// closes never replaces the one being reported.
#include "platform/data/DataSet.h"

namespace db {

// Opens a data set for a scope and, if it was closed before, closes it again at the scope's end.
class TOpenState {
 public:
  // open: open the data set now.
  explicit TOpenState(TDataSet* ds, bool open = false)
      : FDataSet(ds), FWasOpen(ds && ds->GetActive()) {
    if (open) Open();
  }
  TOpenState(const TOpenState&) = delete;
  TOpenState& operator=(const TOpenState&) = delete;
  ~TOpenState() {
    try {
      Release();
    } catch (const std::exception&) {
    }
  }
  // Closes the data set now when the guard opened it; the guard is done afterwards.
  void Release() {
    TDataSet* ds = FDataSet;
    FDataSet = nullptr;
    if (ds && !FWasOpen && ds->GetActive()) ds->Close();
  }
  void Open() {
    if (FDataSet) FDataSet->Open();
  }

 private:
  TDataSet* FDataSet;  // not owned
  bool FWasOpen;
};

}  // namespace db
