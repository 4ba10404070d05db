/*
 * Returns false for both KML jobs without reading their arguments.
 */
#include "storage/CSourceBoxCtx.h"

bool CSourceBoxCtx::KMLByGroup(const GroupJobInfo*, uint32_t) {
    return false;
}
bool CSourceBoxCtx::KMLByGpsLog(const GroupJobInfo*, uint32_t) {
    return false;
}
