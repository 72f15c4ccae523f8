#pragma once
// The program's factory of request objects, kept apart from CData so that
// the base does not depend on its kinds.

#include <cstdint>
#include <memory>

#include "marketdata/CData.h"

// CMinuteData for type 2, CNewDayData for types 3 and 4, null otherwise.
// Start-up installs it with SetDataObjectFactory(&MakeDataObject). Any thread.
std::unique_ptr<CData> MakeDataObject(int16_t type);
