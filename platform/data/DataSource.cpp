// SPDX-License-Identifier: MIT
#include "platform/data/DataSource.h"

#include "platform/data/DataSet.h"

namespace db {

// Registers TDataSource with its DataSet reference as a component property, read and set through
// the accessors.
CMP_REGISTER_CLASS(TDataSource, b) {
  b.Component<TDataSet>("DataSet", &TDataSource::GetDataSet, &TDataSource::SetDataSet);
}

void TDataSource::SetDataSet(TDataSet* Value) { FDataSet = Value; }

}  // namespace db
