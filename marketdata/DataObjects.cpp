/*
 * Maps a request type to a new caller-owned object; types outside 2 to 4 give null.
 */
#include "marketdata/DataObjects.h"

#include "marketdata/CMinuteData.h"
#include "marketdata/CNewDayData.h"

std::unique_ptr<CData> MakeDataObject(int16_t type)
{
    if (type == 2)
        return std::make_unique<CMinuteData>();
    if (type == 3 || type == 4)
        return std::make_unique<CNewDayData>();
    return nullptr;
}
