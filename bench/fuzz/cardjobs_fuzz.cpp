// libFuzzer target of the card jobs and the card tools: the input is a card as card_fuzz's is
// (CardRegions.h). The card system lists it as the player's file list would (every listed
// recording opened through the card codec for its header); the unlock and repair jobs run over
// the list; when they changed the card, the card is listed again and what they left is read as
// card_fuzz reads a card; the delete job runs over the new list; and the card tools read and
// write the settings sector: settings, password and time zone.
#include <cstdint>
#include <vector>

#include "FuzzCard.h"
#include "storage/JobTestHost.h"
#include "storage/card/CDiskSystem.h"
#include "storage/card/QDiskSystem.h"
#include "storage/jobs/CSourceBoxCtx.h"
#include "storage/recording/KXCardAVICodec.h"

namespace {

// The job object, with its jobs run on the fuzzer's own thread: making, polling and joining a
// thread for each of an input's three jobs cost more than the jobs did. Start's other step,
// opening the card for writing, is done here as Start does it.
class JobsHere : public CSourceBoxCtx {
public:
    using CSourceBoxCtx::CSourceBoxCtx;

    // Runs a job over the whole list to its end.
    void RunJob(const jobtest::Host& host, uint32_t code) {
        GroupJobInfo job{};
        job.nCount = static_cast<uint32_t>(host.files.size());
        SetGroupJob(&job, 1, code);
        if (!IsDeviceOpen() || IsDeviceReadOnly()) {
            CloseDevice();
            if (!OpenDevice(QDiskSystem::Instance().GetPhysicalDrive(), kxp::DiskAccess::ReadWrite))
                return;
        }
        m_nRun.store(1);
        Run();
        Close();
    }
};

// The job list: every listed recording, with the frame rate its header gives. With read, each
// is also read as card_fuzz reads it, unless it reads as an earlier one.
std::vector<JobFileInfo> ListRecordings(bool read) {
    const std::vector<DirFileEntry> entries = QDiskSystem::Instance().GetFileEntries();
    std::vector<JobFileInfo> files;
    for (size_t k = 0; k < entries.size() && k < cardfuzz::kMaxListed; ++k) {
        const DirFileEntry& e = entries[k];
        JobFileInfo f;
        f.path = cardlayout::EntryName(e);
        f.lockSlot = e.ntReserved;
        f.attributes = e.attr;
        f.fps = 30;
        KXCardAVICodec codec;
        if (codec.Open(f.path.c_str(), true) == 0) {
            f.fps = static_cast<uint8_t>(codec.GetFrameRate());
            if (read && !cardfuzz::ReadsAsEarlier(entries, k)) cardfuzz::ReadRecording(codec);
        }
        files.push_back(f);
    }
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static cardfuzz::FuzzCard card;
    QDiskSystem& system = QDiskSystem::Instance();
    if (card.Attach(data, size)) {
        // One job object for the whole run: its export buffer is large.
        static jobtest::Host host;
        static JobsHere box(&host);
        host.files = ListRecordings(false);
        box.RunJob(host, AVI_EVENT_UNLOCK_BY_GROUP);
        box.RunJob(host, AVI_EVENT_REPAIR_BY_GROUP);
        // What the jobs left must list and read as well; a card they did not change reads as
        // the listing above read it.
        if (card.Changed()) {
            system.LoadFileEntry();
            host.files = ListRecordings(true);
        }
        box.RunJob(host, AVI_EVENT_DELETE_BY_GROUP);
        system.LoadFileEntry();
        host.window.TakeAll();
    }
    CDiskSystem tools;
    tools.CheckPassword(cardfuzz::kDrive, u"1234");
    tools.ChangePassword(cardfuzz::kDrive, u"", u"1234");
    tools.ChangePassword(cardfuzz::kDrive, u"1234", u"");
    tools.SetTimeZone(cardfuzz::kDrive, -5);
    tools.WriteSettings(cardfuzz::kDrive, 1, 1, 0, 0, 3, 3, 3);
    system.Close();
    return 0;
}
