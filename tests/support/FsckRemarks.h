#pragma once
// Reading fsck.fat -n reports of card volumes: what is neither its usual chatter nor a remark
// it always makes about a volume as the camera keeps it.
#include <sstream>
#include <string>
#include <vector>

namespace fsckcheck {

// fsck.fat -n output lines that are neither its usual chatter nor one of the known remarks.
inline std::vector<std::string> UnexpectedFsckLines(const std::string& output,
                                                    const std::vector<std::string>& known = {}) {
    static const char* const kChatter[] = {
        "fsck.fat ",
        "Checking we can access the last sector",
        "Boot sector contents:",
        "Leaving filesystem unchanged.",
    };
    std::vector<std::string> odd;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        bool ok =
            line.find(" clusters") != std::string::npos && line.find(" file") != std::string::npos;
        for (const char* k : kChatter) ok = ok || line.rfind(k, 0) == 0;
        for (const std::string& k : known) ok = ok || line.rfind(k, 0) == 0;
        if (!ok) odd.push_back(line);
    }
    return odd;
}

// What fsck.fat always says about a camera volume: the marker sector inside the root cluster
// reads as an entry with a bad name, the label is kept with NULs, the free count is unknown.
inline const std::vector<std::string> kCameraVolumeRemarks = {
    "/KX",
    "  Bad short file name (KX",
    "  Auto-renaming it.",
    "  Renamed to FSCK0000.000",
    "Label 'NO NAME' stored in boot sector is not valid.",
    "  Auto-removing label from boot sector.",
    "Free cluster summary uninitialized",
};
// And about the boot area: its volume-label entry and boot-sector label differ by design.
inline const std::vector<std::string> kBootAreaRemarks = {
    "Volume label 'DR_DISK' stored in root directory and label 'KXFSFATDISK' stored in boot "
    "sector and different.",
    "  Auto-copying volume label from root directory to boot sector.",
};

}  // namespace fsckcheck
