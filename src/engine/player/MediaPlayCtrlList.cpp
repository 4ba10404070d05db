// The player's lists: which recordings of a card, a folder or a list of paths are listed, in
// which order, and the walk over them.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "engine/EventCallbacks.h"
#include "engine/player/MediaPlayCtrl.h"
#include "platform/disk/DriveMap.h"
#include "platform/system/DebugLog.h"
#include "storage/card/QDiskSystem.h"

namespace fs = std::filesystem;

namespace {

// This process-wide setting is copied in and out as a whole under the mutex, so a reader never
// gets the code of one setting with the options of another.
std::mutex g_acceptMutex;
FileAcceptSetting g_accept;

constexpr uint32_t kMiB = 1048576;
constexpr size_t kOldHeaderBytes = 36;

bool HasAviExtension(const fs::path& p) {
    std::string ext = p.extension().string();
    // The lambda takes unsigned char because tolower is undefined for a negative char, which a
    // non-ASCII file name can produce.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".avi";
}

// What the PC file's mode says in the camera's attribute bits.
uint8_t AttributesOf(const fs::path& p) {
    struct stat st {};
    // A file that cannot be examined gets 0, the same as a writable one.
    if (::stat(p.c_str(), &st) != 0) return 0;
    return (st.st_mode & S_IWUSR) ? 0 : kAttrReadOnly;
}

uint16_t SizeInMiB(uint64_t bytes) {
    // Rounds down and stops at the field's limit: 1,572,864 bytes give 1, and a file of 65,536 MiB
    // gives 65535 instead of wrapping to 0.
    return static_cast<uint16_t>(std::min<uint64_t>(bytes / kMiB, 0xFFFF));
}

// The first four bytes of the recording as the reader found them ("RIFF", "QIFF", ...).
uint32_t ContainerOf(AVIDec& codec) {
    const AviReadState* st = codec.GetReadState();
    // Without a read state the result is 0, for which AcceptFileHeader applies neither of its
    // container rules.
    return st ? st->topId : 0;
}

}  // namespace

void MediaPlayCtrl::SetAcceptSetting(const FileAcceptSetting& s) {
    std::lock_guard<std::mutex> lock(g_acceptMutex);
    g_accept = s;
}

FileAcceptSetting MediaPlayCtrl::GetAcceptSetting() {
    std::lock_guard<std::mutex> lock(g_acceptMutex);
    return g_accept;
}

bool MediaPlayCtrl::AcceptFileHeader(const KXAviHeader& header, uint32_t container,
                                     int32_t sourceKind) const {
    const FileAcceptSetting s = GetAcceptSetting();
    const bool codeMatches = header.oemCode == s.code;
    const bool optionMatch = (s.options & 1) && codeMatches;
    bool pass = true;
    if (container == kFccQIFF) {
        pass = s.configured && codeMatches;
    } else if (container == kFccRIFF) {
        const bool oldVersion = std::memcmp(header.version, kKxHeaderVersion, 4) < 0;
        if (sourceKind == kSourceKindCard || oldVersion)
            pass = !s.configured || optionMatch;
        else if (header.flags & kKxFlagOemBound)
            pass = s.configured && codeMatches;
    }
    if (!pass) return false;
    KXAviHeader copy = header;
    return AskAcceptFile(&copy);
}

void MediaPlayCtrl::SortAndGroup(std::vector<KXFileInfo>* list) {
    // The entries are moved out beside their start time, so each date is converted once and not at
    // every comparison of the sort.
    std::vector<std::pair<time_t, KXFileInfo>> timed;
    timed.reserve(list->size());
    for (KXFileInfo& e : *list) timed.emplace_back(KxDateToTime(e.date), std::move(e));
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    list->clear();
    std::vector<bool> moved(timed.size(), false);
    // Each unmoved entry opens a group and pulls all later entries of its key behind it. Keys 5,
    // 0, 5, 0 in time order come out as 5, 5, 0, 0, with time order kept inside each group.
    for (size_t i = 0; i < timed.size(); ++i) {
        if (moved[i]) continue;
        const uint16_t key = timed[i].second.groupKey;
        for (size_t j = i; j < timed.size(); ++j) {
            if (moved[j] || timed[j].second.groupKey != key) continue;
            moved[j] = true;
            list->push_back(std::move(timed[j].second));
        }
    }
}

// Header rules of a PC file; true with the entry built and the header the filter sees.
bool MediaPlayCtrl::BuildPcEntry(KXAVICodec& codec, const Candidate& c, const char* who,
                                 KXFileInfo* out, KXAviHeader* header) {
    uint32_t length = 0;
    KXAviHeader* h = codec.ReadHeader(&length);
    if (!h || length == 0) {
        // A header can come back with length 0 and must still be returned to the codec.
        if (h) codec.FreeData(h);
        kxp::DebugPrint("MediaPlayCtrl::%s - %s doesn't have KX AVI header \n", who,
                        c.path.c_str());
        return false;
    }
    // The copy is taken before FreeData, as everything below reads the header.
    KXAviHeader full = *h;
    codec.FreeData(h);
    if (length < sizeof(KXAviHeader)) {
        kxp::DebugPrint("MediaPlayCtrl::%s - %s is Old KX AVI Header Format \n", who,
                        c.path.c_str());
        // The only short header taken is the 36-byte one of version "0400". The fields behind
        // those bytes are not in the file, so they are zeroed before anything reads them.
        if (length != kOldHeaderBytes || std::memcmp(full.version, "0400", 4) != 0) return false;
        std::memset(reinterpret_cast<uint8_t*>(&full) + kOldHeaderBytes, 0,
                    sizeof(KXAviHeader) - kOldHeaderBytes);
        kxp::DebugPrint("MediaPlayCtrl::%s - %s is Old KX AVI Header Format Version 0400 \n", who,
                        c.path.c_str());
    } else if (full.resolution == 5) {
        return false;
    }
    // The entry is filled completely before the merged header is made from it, because that merged
    // header is what the caller works on.
    out->SetHead(full);
    out->sizeMiB = SizeInMiB(c.size);
    out->attributes = c.attributes;
    out->file.path = c.path;
    out->file.fileSize = c.size;
    *header = out->MergedHeader(full);
    return true;
}

uint16_t MediaPlayCtrl::ConfiguredOemCode() {
    const FileAcceptSetting s = GetAcceptSetting();
    return s.configured ? static_cast<uint16_t>(s.code) : 0;
}

void MediaPlayCtrl::SyncOemCode() {
    // Written only when it changed: the play thread reads the headers through these objects.
    const uint16_t code = ConfiguredOemCode();
    // All three codec objects must exist before a list is loaded, as the pointers are used without
    // a check.
    for (auto& c : m_pcCodec)
        if (c->GetOemCode() != code) c->SetOemCode(code);
}

MediaPlayCtrl::ListResult MediaPlayCtrl::ListPcFile(const Candidate& c, const char* who,
                                                    bool single, KXFileInfo* out) {
    KXAVICodec codec;
    codec.SetOemCode(ConfiguredOemCode());
    // The header lists are parsed and checked as the play open does; the index is left for it.
    if (codec.OpenHeaders(c.path.c_str()) != 0) return ListResult::Unreadable;
    if (!UsableFile(&codec)) {
        kxp::DebugPrint("MediaPlayCtrl::%s - %s has no MJPEG pictures or no frame time \n", who,
                        c.path.c_str());
        return ListResult::Unreadable;
    }
    KXFileInfo e;
    KXAviHeader header{};
    if (!BuildPcEntry(codec, c, who, &e, &header)) return ListResult::Unreadable;
    if (single)
        e.attributes = 0;
    else
        e.groupKey = 0;
    header = e.MergedHeader(header);
    const uint32_t container = ContainerOf(codec);
    codec.Close();
    if (!AcceptFileHeader(header, container, kSourceKindFiles)) return ListResult::Refused;
    *out = std::move(e);
    return ListResult::Listed;
}

void MediaPlayCtrl::LoadCandidates(const std::vector<Candidate>& files) {
    // Refused and unreadable files are both left out, and the rest keep the order of the
    // candidates.
    for (const Candidate& c : files) {
        KXFileInfo e;
        if (ListPcFile(c, "LoadFileList", false, &e) == ListResult::Listed)
            m_fileInfo.push_back(std::move(e));
    }
}

void MediaPlayCtrl::FinishLoad(bool sort) {
    // Sorting comes before the play list is built, so an index means the same recording in both
    // lists.
    if (sort) SortAndGroup(&m_fileInfo);
    m_nInfoCursor = 0;
    // SetFileList ignores an empty list, so the old play list has to be cleared explicitly or it
    // would go on naming recordings that are no longer listed.
    if (m_fileInfo.empty()) {
        ClearFileList();
        return;
    }
    std::vector<ListFileInfo> list;
    list.reserve(m_fileInfo.size());
    for (const KXFileInfo& e : m_fileInfo) list.push_back(e.file);
    SetFileList(list);
}

bool MediaPlayCtrl::ListCardFile(const std::string& name, const DirFileEntry* d, KXFileInfo* out) {
    // The card file's header and fixed offsets only: ReadHeader reads a bounded few sectors,
    // never the index, which the play open reads within the file's extent.
    KXCardAVICodec codec;
    if (codec.Open(name.c_str(), false) != 0) return false;
    uint32_t length = 0;
    KXAviHeader* h = codec.ReadHeader(&length);
    bool listed = false;
    if (!h || length != sizeof(KXAviHeader)) {
        kxp::DebugPrint("MediaPlayCtrl::LoadFileList - %s is not KX AVI format \n", name.c_str());
    } else {
        KXAviHeader header = *h;
        KXFileInfo e;
        if (d) {
            header.zero16 = d->ntReserved;  // the lock-map slot
            header.attributes = d->attr;    // lock byte 1
            e.file.fileSize = d->size;
        } else {
            e.file.fileSize = codec.GetReadState() ? codec.GetReadState()->fileSize : 0;
        }
        e.SetHead(header);
        e.file.path = name;
        if (AcceptFileHeader(e.MergedHeader(header), ContainerOf(codec), kSourceKindCard)) {
            *out = std::move(e);
            listed = true;
        }
    }
    if (h) codec.FreeData(h);
    codec.Close();
    return listed;
}

int MediaPlayCtrl::LoadCard() {
    QDiskSystem& disk = QDiskSystem::Instance();
    const std::vector<DirFileEntry> entries = disk.GetFileEntries();
    // Clusters each entry's extent covers; a directory whose entries share clusters is damaged
    // (or crafted), and those entries are listed as damaged: none of them can be trusted.
    auto extent = [](const DirFileEntry& d) {
        const uint64_t first = cardlayout::FirstClusterOf(d);
        return std::pair<uint64_t, uint64_t>{
            first, first + (uint64_t(d.size) + cardlayout::kCardClusterBytes - 1) /
                               cardlayout::kCardClusterBytes};
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        const DirFileEntry& d = entries[i];
        // The name bytes up to the first zero; the card system matches the first 8 of them.
        char bytes[sizeof d.name + sizeof d.ext + 1] = {};
        std::memcpy(bytes, d.name, sizeof d.name);
        std::memcpy(bytes + sizeof d.name, d.ext, sizeof d.ext);
        const std::string name(bytes);
        KXFileInfo e;
        if (!ListCardFile(name, &d, &e)) continue;
        const auto [first, end] = extent(d);
        for (size_t j = 0; j < entries.size() && first < end; ++j) {
            if (j == i) continue;
            const auto [otherFirst, otherEnd] = extent(entries[j]);
            if (otherFirst < end && first < otherEnd) {
                kxp::DebugPrint("MediaPlayCtrl::LoadFileList - %s shares clusters with entry %zu\n",
                                name.c_str(), j);
                e.broken = 1;
                break;
            }
        }
        m_fileInfo.push_back(std::move(e));
    }
    FinishLoad(true);
    return static_cast<int>(m_fileInfo.size());
}

int MediaPlayCtrl::LoadFolder(const std::string& folder) {
    std::vector<Candidate> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        // Errors on one file go to e2 and skip that file; the loop condition watches ec, which
        // ends the walk when the directory itself cannot be read on.
        if (it->is_directory(e2) || !HasAviExtension(it->path())) continue;
        const uint64_t size = it->file_size(e2);
        if (e2) continue;
        files.push_back({it->path().string(), size, AttributesOf(it->path())});
    }
    if (files.empty()) return 0;
    LoadCandidates(files);
    FinishLoad(true);
    return static_cast<int>(m_fileInfo.size());
}

int MediaPlayCtrl::LoadFileList(const char* folder) {
    m_fileInfo.clear();
    m_nInfoCursor = 0;
    SyncOemCode();
    if (m_nSourceKind == kSourceKindCard) return LoadCard();
    if (!folder) return 0;
    return LoadFolder(folder);
}

int MediaPlayCtrl::LoadFileList(const std::vector<std::string>& paths, bool sortAndGroup) {
    m_fileInfo.clear();
    m_nInfoCursor = 0;
    if (m_nSourceKind != kSourceKindFiles) return 0;
    SyncOemCode();
    if (paths.size() == 1 && fs::path(paths[0]).filename().extension().empty())
        return LoadFileList(paths[0].c_str());
    std::vector<Candidate> files;
    for (const std::string& p : paths) {
        std::error_code ec;
        // Only plain files carry the archive mark of a recording.
        if (!fs::is_regular_file(p, ec)) continue;
        const uint64_t size = fs::file_size(p, ec);
        if (ec) continue;
        files.push_back({p, size, AttributesOf(p)});
    }
    if (files.empty()) return 0;
    LoadCandidates(files);
    FinishLoad(sortAndGroup);
    if (!m_fileInfo.empty()) WatchRemovable();
    return static_cast<int>(m_fileInfo.size());
}

// A recording opened from a removable medium: the card system watches that drive so that
// pulling it is reported.
void MediaPlayCtrl::WatchRemovable() {
    std::error_code ec;
    // Links and dot parts are resolved first, because the mount points below are compared with the
    // path as text. Only the first listed recording decides which drive is watched.
    const fs::path file = fs::weakly_canonical(m_fileInfo.front().file.path, ec);
    if (ec) return;
    for (const kxp::DriveEntry& d : kxp::DriveMap::Instance().Entries()) {
        if (d.isImage || !d.removable || d.diskPath.empty()) continue;
        for (const std::string& mount : kxp::MountPointsOfDisk(d.diskPath)) {
            const std::string f = file.string();
            if (mount.empty() || f.compare(0, mount.size(), mount) != 0) continue;
            // The match must end at a path separator: mount "/media/a" covers "/media/a/x.avi" but
            // not "/media/ab/x.avi". The root mount is exempt because it already ends in the
            // separator.
            if (f.size() > mount.size() && f[mount.size()] != '/' && mount != "/") continue;
            QDiskSystem::Instance().Init(static_cast<char16_t>(d.letter), 0);
            return;
        }
    }
}

const KXFileInfo* MediaPlayCtrl::GetFirstFileInfo(int* out) {
    m_nInfoCursor = 0;
    if (m_fileInfo.empty()) return nullptr;
    if (out) *out = 0;
    return &m_fileInfo[0];
}

const KXFileInfo* MediaPlayCtrl::GetNextFileInfo(const KXFileInfo* entry) {
    if (m_fileInfo.empty() || !entry) return nullptr;
    // Entries are recognised by address, so a copy of an entry is not found. While the cursor
    // still stands on the given entry no search is needed, which keeps a plain walk linear.
    if (m_nInfoCursor < m_fileInfo.size() && &m_fileInfo[m_nInfoCursor] == entry) {
        ++m_nInfoCursor;
    } else {
        size_t i = 0;
        while (i < m_fileInfo.size() && &m_fileInfo[i] != entry) ++i;
        if (i == m_fileInfo.size()) {
            // An entry that is not in the list parks the cursor at the end and finishes the walk.
            m_nInfoCursor = i;
            return nullptr;
        }
        m_nInfoCursor = i + 1;
    }
    return m_nInfoCursor < m_fileInfo.size() ? &m_fileInfo[m_nInfoCursor] : nullptr;
}

std::vector<std::string> MediaPlayCtrl::GetFileNames() {
    std::vector<std::string> names;
    names.reserve(m_fileInfo.size());
    int first = 0;
    // This moves the shared cursor. Another walk in progress still continues correctly, as
    // GetNextFileInfo then finds its entry by search.
    for (const KXFileInfo* e = GetFirstFileInfo(&first); e; e = GetNextFileInfo(e))
        names.push_back(e->file.path);
    return names;
}
