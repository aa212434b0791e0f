#include "platform/data/DataSource.h"

#include "platform/data/DataSet.h"

namespace db {

CMP_REGISTER_CLASS(TDataSource, b) {
  b.Component<TDataSet>("DataSet", &TDataSource::GetDataSet, &TDataSource::SetDataSet);
}

void TDataSource::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  if (FDataSet) FDataSet->RemoveFreeNotification(this);
  FDataSet = Value;
  if (FDataSet) FDataSet->FreeNotification(this);
}

void TDataSource::Notification(cmp::TComponent* AComponent, cmp::TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == cmp::opRemove && AComponent == FDataSet) FDataSet = nullptr;
}

}  // namespace db
