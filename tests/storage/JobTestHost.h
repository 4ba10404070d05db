#pragma once
// A controller stand-in for the group-job tests: a file list, the card codec as the player's
// side codec, and a message queue window as the notify window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/messages/WindowMessage.h"
#include "platform/system/Clock.h"
#include "platform/text/TextConv.h"
#include "storage/jobs/CSourceBoxCtx.h"
#include "storage/recording/KXCardAVICodec.h"

namespace jobtest {

class Host : public CSourceHost {
public:
    int kind = kSourceKindCard;
    bool player = true;
    std::vector<JobFileInfo> files;
    std::vector<GPSLOG_LIST> logs;
    int closedPlayerFile = 0;
    // When set, GetInfoCodec answers with this codec for every index.
    KXCodecInstance* fixedCodec = nullptr;
    kxp::MessageQueueWindow window;

    bool HasPlayer() override { return player; }
    int GetSourceKind() override { return kind; }
    std::vector<JobFileInfo> GetJobFiles() override { return files; }
    void ClosePlayerFile() override { ++closedPlayerFile; }
    KXCodecInstance* GetInfoCodec(uint32_t index) override {
        if (fixedCodec) return fixedCodec;
        if (index >= files.size()) return nullptr;
        m_codec = std::make_unique<KXCardAVICodec>();
        if (m_codec->Open(files[index].path.c_str(), true) != 0) return nullptr;
        return m_codec.get();
    }
    void* GetCodecForIndex(uint32_t, MediaDecoderInstance**, MediaEncoderInstance**,
                           KXCodecInstance**) override {
        return nullptr;
    }
    void CloseInfoCodec(KXCodecInstance* codec) override {
        if (m_codec && codec == m_codec.get()) m_codec.reset();
    }
    int32_t ExportChoice() override { return 0; }
    std::vector<GPSLOG_LIST> GpsLogList() override { return logs; }
    bool PostJobMessage(uint32_t id, intptr_t lParam) override {
        return kxp::PostMessage(window.Handle(), id, 0, lParam);
    }

    // The ids of everything posted so far (error messages as -id).
    std::vector<long> Posted() {
        std::vector<long> ids;
        for (const kxp::Message& m : window.TakeAll())
            ids.push_back(m.id == UWM_JOB_ERROR ? -static_cast<long>(m.id) : m.id);
        return ids;
    }

private:
    std::unique_ptr<KXCardAVICodec> m_codec;
};

inline GroupJobInfo Record(uint32_t first, uint32_t count, const std::string& name = {}) {
    GroupJobInfo job{};
    job.nFirst = first;
    job.nCount = count;
    const std::u16string n = kxp::Utf8ToUtf16(name);
    for (size_t i = 0; i < n.size() && i + 1 < std::size(job.szName); ++i) job.szName[i] = n[i];
    return job;
}

// Sets the job, runs it to its end and stops the thread.
// count: the count handed over, when not the table's size.
inline void RunJob(CSourceBoxCtx& box, uint32_t code, const std::vector<GroupJobInfo>& jobs,
                   int count = -1) {
    box.SetGroupJob(jobs.data(), count < 0 ? static_cast<uint32_t>(jobs.size()) : count, code);
    ASSERT_TRUE(box.Start());
    for (int i = 0; i < 6000 && !box.IsFinished(); ++i) kxp::Sleep(10);
    ASSERT_TRUE(box.IsFinished());
    box.Stop(1000);
}

}  // namespace jobtest
