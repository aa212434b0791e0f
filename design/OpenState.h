#pragma once
// Keeps a data set's open state across an editor: whatever the editor opened is closed again
// when the guard goes, also when the editor raised.
#include "platform/data/DataSet.h"

namespace secdesign {

class TOpenState {
 public:
  explicit TOpenState(db::TDataSet* ds) : FDataSet(ds), FWasOpen(ds && ds->GetActive()) {}
  TOpenState(const TOpenState&) = delete;
  TOpenState& operator=(const TOpenState&) = delete;
  ~TOpenState() { Release(); }
  // Closes the data set now when the guard opened it; the guard is done afterwards.
  void Release() {
    db::TDataSet* ds = FDataSet;
    FDataSet = nullptr;
    if (ds && !FWasOpen && ds->GetActive()) ds->Close();
  }
  void Open() {
    if (FDataSet) FDataSet->Open();
  }

 private:
  db::TDataSet* FDataSet;  // not owned; a component of the designed form
  bool FWasOpen;
};

}  // namespace secdesign
