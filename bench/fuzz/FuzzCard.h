#pragma once
// The camera card of a card fuzzer's input (CardRegions.h), on a memory disk behind drive F:.
//
// The disk is kept from input to input, so that an input costs no more than the card system's
// own reading of it (a fresh disk cost more: a node for every sector filled). An input fills its
// regions; what the previous input filled beyond this one's end, and whatever the previous
// input's jobs and tools wrote, is zeroed again first. The card then reads exactly as a fresh
// disk holding this input would. The sectors once written stay in the disk as zeros; after
// kRenewBytes of writes the disk is made anew, so that it cannot grow for the whole run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CardRegions.h"
#include "ReadEverything.h"
#include "platform/disk/DriveMap.h"
#include "platform/disk/MemoryDisk.h"
#include "storage/PrivateDataDrain.h"
#include "storage/card/QDiskSystem.h"
#include "storage/recording/KXCardAVICodec.h"

namespace cardfuzz {

constexpr char kLetter = 'F';
inline const std::u16string kDrive = u"F:\\";
// Recordings looked at on a card: a directory region names up to 32.
constexpr size_t kMaxListed = 8;

class FuzzCard {
public:
    // A card is attached for every input and never pulled: the card poll would only be started
    // and stopped again.
    FuzzCard() { QDiskSystem::Instance().SetPollEnabled(false); }

    // Loads the input's card and attaches it to the card system (which reads and checks its
    // boot records, directory and lock map); whether that succeeded. The caller closes the
    // card system.
    bool Attach(const uint8_t* data, size_t size) {
        Load(data, size);
        return QDiskSystem::Instance().Init(kLetter, 1) == 0;
    }

    // Whether the card's bytes differ from the input's since it was loaded: a write that put
    // back what was there (the unlock job writes the lock map even when it unlocked nothing)
    // changed nothing.
    bool Changed() const {
        std::vector<uint8_t> now, was;
        for (const kxp::DiskIoRecord& r : m_medium->Log()) {
            if (r.kind != kxp::DiskIoRecord::Write || !r.ok) continue;
            now.resize(r.count);
            m_medium->Peek(r.offset, now.data(), now.size());
            was.assign(r.count, 0);
            ForEachRegionPart(0, m_filled, [&](uint64_t address, size_t offset, size_t n) {
                const uint64_t from = std::max(address, r.offset);
                const uint64_t to = std::min(address + n, r.offset + r.count);
                if (from < to)
                    std::memcpy(&was[from - r.offset], m_data + offset + (from - address),
                                to - from);
            });
            if (now != was) return true;
        }
        return false;
    }

private:
    static constexpr uint64_t kRenewBytes = 64 << 20;

    void Load(const uint8_t* data, size_t size) {
        static const std::vector<uint8_t> zeros(kMaxFileBytes, 0);
        m_data = data;
        if (m_medium) {
            for (const kxp::DiskIoRecord& r : m_medium->Log()) {
                if (r.kind != kxp::DiskIoRecord::Write || !r.ok) continue;
                m_written += r.count;
                for (uint64_t done = 0; done < r.count; done += zeros.size())
                    m_medium->Poke(r.offset + done, zeros.data(),
                                   std::min<uint64_t>(zeros.size(), r.count - done));
            }
        }
        if (!m_medium || m_written > kRenewBytes) {
            m_medium = kxp::MemoryMedium::Create(kCardSectors * 512);
            m_filled = 0;
            m_written = 0;
            kxp::DriveEntry entry;
            entry.letter = kLetter;
            entry.memory = m_medium;
            entry.isImage = true;
            kxp::DriveMap::Instance().SetEntries({entry});
        }
        if (size < m_filled) {
            ForEachRegionPart(size, m_filled, [&](uint64_t address, size_t, size_t n) {
                m_medium->Poke(address, zeros.data(), n);
            });
        }
        ForEachRegionPart(0, size, [&](uint64_t address, size_t offset, size_t n) {
            m_medium->Poke(address, data + offset, n);
        });
        m_filled = size;
        // From here on the log holds this input's transfers only.
        m_medium->ClearLog();
    }

    kxp::MemoryMediumPtr m_medium;
    const uint8_t* m_data = nullptr;  // the input, while it runs
    size_t m_filled = 0;              // input bytes on the card
    uint64_t m_written = 0;           // bytes written to the card since it was made
};

// Whether entry k of the list reads as an earlier one does: the same name opens the same entry
// (the card system takes the first with the name), and the same extent holds the same bytes.
inline bool ReadsAsEarlier(const std::vector<DirFileEntry>& entries, size_t k) {
    for (size_t i = 0; i < k; ++i) {
        const DirFileEntry& a = entries[i];
        const DirFileEntry& b = entries[k];
        if (std::memcmp(a.name, b.name, sizeof a.name) == 0) return true;
        if (cardlayout::FirstClusterOf(a) == cardlayout::FirstClusterOf(b) && a.size == b.size)
            return true;
    }
    return false;
}

// Every read operation and every private record of an open recording.
inline void ReadRecording(KXCardAVICodec& codec) {
    ReadEverything(codec);
    ReadEveryPrivateRecord(codec);
}

// Opens the listed recordings of the attached card through the card file stream and the card
// codec and reads each; an entry that would read as an earlier one is left out.
inline void ReadRecordings() {
    const std::vector<DirFileEntry> entries = QDiskSystem::Instance().GetFileEntries();
    for (size_t k = 0; k < entries.size() && k < kMaxListed; ++k) {
        if (ReadsAsEarlier(entries, k)) continue;
        KXCardAVICodec codec;
        if (codec.Open(cardlayout::EntryName(entries[k]).c_str(), true) == 0) ReadRecording(codec);
    }
}

}  // namespace cardfuzz
