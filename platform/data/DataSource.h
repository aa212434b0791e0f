#pragma once
// TDataSource: a component that refers to a data set, so that bindings and controls name a
// data source rather than the data set itself.
#include "platform/components/Classes.h"

namespace db {

class TDataSet;

class TDataSource : public cmp::TComponent {
  CMP_CLASS(TDataSource, cmp::TComponent)

  explicit TDataSource(cmp::TComponent* AOwner) : TComponent(AOwner) {}

  // May be nullptr.
  TDataSet* GetDataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value);

  void Notification(cmp::TComponent* AComponent, cmp::TOperation Operation) override;

 private:
  TDataSet* FDataSet = nullptr;  // not owned; cleared by the removal notification
};

}  // namespace db
