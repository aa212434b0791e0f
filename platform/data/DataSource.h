// SPDX-License-Identifier: MIT
#pragma once
// TDataSource: a component that refers to a data set, so that bindings and controls name a
// data source rather than the data set itself.
#include "platform/components/Classes.h"
#include "platform/components/ComponentRef.h"

namespace db {

class TDataSet;

class TDataSource : public cmp::TComponent {
  CMP_CLASS(TDataSource, cmp::TComponent)

  explicit TDataSource(cmp::TComponent* AOwner) : TComponent(AOwner) {}

  // May be nullptr.
  TDataSet* GetDataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value);

 private:
  cmp::TComponentRef<TDataSet> FDataSet{this};  // not owned
};

}  // namespace db
