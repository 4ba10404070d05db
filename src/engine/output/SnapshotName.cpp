#include "engine/output/SnapshotName.h"

std::u16string SnapshotFileName(const std::u16string& chosen) {
    // From the second character on: a name that only begins with ".jpg" has no extension yet.
    if (chosen.find(u".jpg", 1) != std::u16string::npos) return chosen;
    return chosen + u".jpg";
}
