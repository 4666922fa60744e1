#pragma once

#include "store/SchemaUpgrade.h"

namespace arvex::store {

// The step to schema version 4: the change log and the remembered deletions (ChangeLog.h).
void keepRecordsStep(SchemaChange &s);

} // namespace arvex::store
