#pragma once
// Keeps a data set's open state across an editor: whatever the editor opened is closed again
// when the guard goes, also when the editor raised.
#include "platform/data/DataSet.h"

namespace secdesign {

class TOpenState {
 public:
  explicit TOpenState(db::TDataSet* ds) : ds_(ds), wasOpen_(ds && ds->GetActive()) {}
  TOpenState(const TOpenState&) = delete;
  TOpenState& operator=(const TOpenState&) = delete;
  ~TOpenState() { Release(); }
  // Closes the data set now when the guard opened it; the guard is done afterwards.
  void Release() {
    db::TDataSet* ds = ds_;
    ds_ = nullptr;
    if (ds && !wasOpen_ && ds->GetActive()) ds->Close();
  }
  void Open() {
    if (ds_) ds_->Open();
  }

 private:
  db::TDataSet* ds_;  // not owned; a component of the designed form
  bool wasOpen_;
};

}  // namespace secdesign
