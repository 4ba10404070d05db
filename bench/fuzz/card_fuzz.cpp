// libFuzzer target of the card layers: the input fills the boot records, FAT, directory, lock map,
// settings and first recording file of a camera card on a memory disk (CardRegions.h). The card
// system opens and lists it, the card codec opens and reads every listed recording, the unlock,
// repair and delete jobs run over the list, and the card tools read and write the settings
// sector: settings, password and time zone.
#include <sys/prctl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CardRegions.h"
#include "ReadEverything.h"
#include "platform/Clock.h"
#include "platform/DriveMap.h"
#include "platform/MemoryDisk.h"
#include "storage/JobTestHost.h"
#include "storage/PrivateDataDrain.h"
#include "storage/card/CDiskSystem.h"
#include "storage/card/QDiskSystem.h"
#include "storage/jobs/CSourceBoxCtx.h"
#include "storage/recording/KXCardAVICodec.h"

namespace {

constexpr char kLetter = 'F';
const std::u16string kDrive = u"F:\\";
constexpr size_t kMaxListed = 8;

// Long sleeps (the card poll's) end early when another thread sleeps a short while, as the card
// system's close does while it waits for the poll to end; short sleeps are short. A card is
// opened and closed for every input, and a close need not wait out the poll's sleep.
// Short sleeps last 20 microseconds.
class WakingClock : public kxp::Clock {
public:
    uint32_t TickCount() override { return kxp::SteadyClock().TickCount(); }
    void Sleep(uint32_t ms) override {
        std::unique_lock<std::mutex> lock(m_lock);
        if (ms >= kLongSleepMs) {
            m_wake.wait_for(lock, std::chrono::milliseconds(ms));
            return;
        }
        m_wake.notify_all();
        lock.unlock();
        std::this_thread::sleep_for(kShortSleep);
    }

private:
    static constexpr uint32_t kLongSleepMs = 50;
    static constexpr std::chrono::microseconds kShortSleep{20};
    std::mutex m_lock;
    std::condition_variable m_wake;
};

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

// Opens every listed recording through the card codec and reads it; the job list.
std::vector<JobFileInfo> ListRecordings() {
    std::vector<JobFileInfo> files;
    for (const DirFileEntry& e : QDiskSystem::Instance().GetFileEntries()) {
        if (files.size() == kMaxListed) break;
        JobFileInfo f;
        f.path = cardlayout::EntryName(e);
        f.lockSlot = e.ntReserved;
        f.attributes = e.attr;
        f.fps = 30;
        KXCardAVICodec codec;
        if (codec.Open(f.path.c_str(), true) == 0) {
            f.fps = static_cast<uint8_t>(codec.GetFrameRate());
            ReadEverything(codec);
            ReadEveryPrivateRecord(codec);
        }
        files.push_back(f);
    }
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Sleeps end when asked, not up to the kernel's default 50 microseconds later: every input
    // starts and stops the card poll, and each of those waits through a few short sleeps.
    // Threads made later inherit it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    static WakingClock clock;
    kxp::InstallClock(&clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kxp::MemoryMediumPtr medium = kxp::MemoryMedium::Create(cardfuzz::kCardSectors * 512);
    cardfuzz::ForEachRegion(data, size, [&](uint64_t address, const uint8_t* bytes, size_t n) {
        medium->Poke(address, bytes, n);
    });
    kxp::DriveEntry entry;
    entry.letter = kLetter;
    entry.memory = medium;
    entry.isImage = true;
    kxp::DriveMap::Instance().SetEntries({entry});

    QDiskSystem& card = QDiskSystem::Instance();
    if (card.Init(kLetter, 1) == 0) {
        // One job object for the whole run: its export buffer is large.
        static jobtest::Host host;
        static JobsHere box(&host);
        host.files = ListRecordings();
        box.RunJob(host, AVI_EVENT_UNLOCK_BY_GROUP);
        box.RunJob(host, AVI_EVENT_REPAIR_BY_GROUP);
        // What the jobs left must list and read as well.
        card.LoadFileEntry();
        host.files = ListRecordings();
        box.RunJob(host, AVI_EVENT_DELETE_BY_GROUP);
        card.LoadFileEntry();
        host.window.TakeAll();
    }
    CDiskSystem tools;
    tools.CheckPassword(kDrive, u"1234");
    tools.ChangePassword(kDrive, u"", u"1234");
    tools.ChangePassword(kDrive, u"1234", u"");
    tools.SetTimeZone(kDrive, -5);
    tools.WriteSettings(kDrive, 1, 1, 0, 0, 3, 3, 3);
    card.Close();
    kxp::DriveMap::Instance().SetEntries({});
    return 0;
}
