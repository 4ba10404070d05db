#include "app/filelist/GroupJobRecords.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/text/TextConv.h"

namespace {
constexpr size_t kNameChars = sizeof(GroupJobInfo::szName) / sizeof(char16_t) - 1;
}

GroupJobRecords::Walk GroupJobRecords::WalkGroup(const std::vector<FileRowInfo>& rows, int line) {
    Walk w;
    const int n = static_cast<int>(rows.size());
    for (int r = 0; r < n; ++r) {
        if (rows[r].group == line) {
            w.first = r;
            break;
        }
    }
    if (w.first < 0) return w;
    for (int r = w.first; r < n; ++r) {
        // A later row begins another group, unless it is the table's last row of the same group
        // (the last row holds its own index as well).
        if (r > w.first && rows[r].groupFirstRow != 0 && !(r == n - 1 && rows[r].group == line)) {
            break;
        }
        // A recording without frames (a damaged one, always alone in its group) is still taken:
        // it is what a repair or a delete of its group is for. It adds no time.
        ++w.count;
        if (rows[r].lineEnd > 0) w.seconds += double(rows[r].lineEnd - rows[r].lineStart);
    }
    return w;
}

bool GroupJobRecords::OutputName(const std::u16string& folder, const char* pattern, int64_t start,
                                 std::u16string* name) {
    const time_t t = static_cast<time_t>(start);
    struct tm local {};
    char buf[64] = {};
    if (!localtime_r(&t, &local) || std::strftime(buf, sizeof buf, pattern, &local) == 0) {
        return false;
    }
    // A folder without a trailing separator still gets the file inside it.
    std::filesystem::path p = std::filesystem::path(kxp::Utf16ToUtf8(folder)) / buf;
    *name = kxp::Utf8ToUtf16(p.string());
    return name->size() <= kNameChars;
}

bool GroupJobRecords::SetName(GroupJobInfo& record, const std::u16string& name) {
    if (name.size() > kNameChars) return false;
    std::fill(std::begin(record.szName), std::end(record.szName), u'\0');
    std::copy(name.begin(), name.end(), record.szName);
    return true;
}

GroupJobRecords::Table GroupJobRecords::FromCheckedLines(const std::vector<FileRowInfo>& rows,
                                                         const std::vector<int>& checkedLines,
                                                         const std::u16string& folder) {
    Table t;
    for (int line : checkedLines) {
        const Walk w = WalkGroup(rows, line);
        if (w.first < 0) continue;
        GroupJobInfo r{};
        r.nCardEntry = rows[w.first].entryByte;
        r.nFirst = static_cast<uint32_t>(w.first);
        r.nCount = w.count;
        std::u16string name;
        if (!OutputName(folder, "G%Y-%m-%d-%H-%M-%S", rows[w.first].lineStart, &name) ||
            !SetName(r, name)) {
            t.nameTooLong = true;
            t.records.clear();
            return t;
        }
        t.lastName = name;
        t.seconds += w.seconds;
        t.recordings += w.count;
        t.records.push_back(r);
    }
    return t;
}

GroupJobRecords::DialogTable GroupJobRecords::FromDialogLines(const std::vector<FileRowInfo>& rows,
                                                              GroupJobKind kind,
                                                              const std::vector<Line>& lines,
                                                              int restoreFile,
                                                              const std::u16string& folder) {
    DialogTable t;
    t.restoreFile = restoreFile;
    int gone = 0;
    for (const Line& line : lines) {
        if (!line.ticked || line.row < 0 || line.row >= static_cast<int>(rows.size())) continue;
        const FileRowInfo& row = rows[line.row];
        const uint32_t file = static_cast<uint32_t>(line.row);
        if (line.row <= restoreFile) ++gone;
        std::u16string name;
        if (!OutputName(folder, "F%Y-%m-%d-%H-%M-%S", row.start, &name) ||
            name.size() > kNameChars) {
            t.nameTooLong = true;
            t.records.clear();
            t.tickedRows.clear();
            t.restoreFile = restoreFile;
            return t;
        }
        t.lastName = name;
        t.tickedRows.push_back(line.row);
        t.seconds += double(row.lineEnd - row.lineStart);
        if (kind != GroupJobKind::Repair && !t.records.empty() &&
            t.records.back().nFirst + t.records.back().nCount == file) {
            ++t.records.back().nCount;
            continue;
        }
        GroupJobInfo r{};
        r.nCardEntry = row.entryByte;
        // Each repair record names its own damaged recording; the row index rides along.
        if (kind == GroupJobKind::Repair) r.nReserved = file;
        r.nFirst = file;
        r.nCount = 1;
        SetName(r, name);
        t.records.push_back(r);
    }
    t.restoreFile -= gone;
    return t;
}

std::u16string GroupJobRecords::SizeLabel(GroupJobKind kind, const std::vector<double>& sizes,
                                          const std::vector<bool>& ticked) {
    double total = 0;
    bool nothingTicked = true;
    for (size_t i = 0; i < sizes.size() && i < ticked.size(); ++i) {
        if (!ticked[i]) continue;
        if (kind == GroupJobKind::Repair) {
            total = -1;
            break;
        }
        total += sizes[i];
        nothingTicked = false;
    }
    if (total > 0) return kxp::Utf8ToUtf16(std::to_string(static_cast<int64_t>(total)) + "  MB");
    if (total == 0 && !nothingTicked) return u"1  MB";
    return u"?   MB";
}
