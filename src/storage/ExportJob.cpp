#include "storage/CSourceBoxCtx.h"

// The export is not available yet: the job fails and the runner reports it.
bool CSourceBoxCtx::FATSaveByGroup2(const GroupJobInfo*, uint32_t) {
    return false;
}
