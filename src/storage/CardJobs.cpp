/*
 * Answers three of the group jobs with false at once, whatever group is given.
 */
#include "storage/CSourceBoxCtx.h"

bool CSourceBoxCtx::FATDelByGroup(const GroupJobInfo*, uint32_t) {
    return false;
}
bool CSourceBoxCtx::UnlockByGroup(const GroupJobInfo*, uint32_t) {
    return false;
}
bool CSourceBoxCtx::RepairByGroup(const GroupJobInfo*, uint32_t) {
    return false;
}
