// SPDX-License-Identifier: MIT
#pragma once
// Everything a user of the data-access layer needs: connections, data sets, fields, sources.
#include "platform/components/Exceptions.h"
#include "platform/data/Connection.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Errors.h"
#include "platform/data/Field.h"
#include "platform/data/RowUpdate.h"
#include "platform/data/Variant.h"
