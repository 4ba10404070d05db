#include "storage/jobs/ExportWorkers.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/system/DebugLog.h"
#include "storage/thread/CMyThread.h"

namespace {
// How often a waiting thread looks at its stop flag.
constexpr auto kStopPoll = std::chrono::milliseconds(10);
}  // namespace

class ExportWorkers::Worker : public CMyThread {
public:
    explicit Worker(ExportWorkers& pool) : m_pool(pool) {}
    ~Worker() override { Stop(kWaitInfinite); }

    int Run() override {
        while (std::shared_ptr<ExportFrameTask> task = m_pool.Take(*this)) {
            std::vector<uint8_t> output;
            const ExportFrameCoder::Status status = m_coder.Code(
                *task->coding, task->frame, task->input.data(), task->input.size(), &output);
            m_pool.Finish(*task, status, std::move(output));
        }
        return 0;
    }

private:
    ExportWorkers& m_pool;
    ExportFrameCoder m_coder;
};

int ExportWorkers::CountFor(int requested) {
    if (requested <= 0) requested = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::min(requested, kMaxWorkers);
}

ExportWorkers::ExportWorkers(int count) {
    for (int i = 0; i < std::min(count, kMaxWorkers); ++i) {
        auto w = std::make_unique<Worker>(*this);
        if (!w->Start()) {
            // Fewer workers than asked still export; none at all, and the job thread codes alone.
            kxp::DebugPrint("CSourceBoxCtx: export worker %d not started \n", i);
            break;
        }
        m_workers.push_back(std::move(w));
    }
}

ExportWorkers::~ExportWorkers() {
    Stop();
}

void ExportWorkers::Stop() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stopping = true;
        m_queue.clear();
    }
    m_work.notify_all();
    for (auto& w : m_workers) w->Stop(kWaitInfinite);
    m_workers.clear();
}

void ExportWorkers::Submit(std::shared_ptr<ExportFrameTask> task) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_queue.push_back(std::move(task));
    }
    m_work.notify_one();
}

std::shared_ptr<ExportFrameTask> ExportWorkers::Take(const Worker& w) {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        if (m_stopping || !w.IsRunFlagSet()) return nullptr;
        if (!m_queue.empty()) {
            std::shared_ptr<ExportFrameTask> task = std::move(m_queue.front());
            m_queue.pop_front();
            return task;
        }
        m_work.wait_for(g, kStopPoll);
    }
}

void ExportWorkers::Finish(ExportFrameTask& task, ExportFrameCoder::Status status,
                           std::vector<uint8_t>&& output) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        task.status = status;
        task.output = std::move(output);
        task.done = true;
    }
    m_done.notify_all();
}

bool ExportWorkers::IsDone(const ExportFrameTask& task) {
    std::lock_guard<std::mutex> g(m_lock);
    return task.done;
}

bool ExportWorkers::WaitFor(const ExportFrameTask& task, const std::function<bool()>& running) {
    std::unique_lock<std::mutex> g(m_lock);
    while (!task.done) {
        if (m_workers.empty()) return false;
        m_done.wait_for(g, kStopPoll);
        if (task.done) break;
        if (running) {
            // The caller's flag is its own business: ask it without the pool's lock held.
            g.unlock();
            const bool go = running();
            g.lock();
            if (!go) return task.done;
        }
    }
    return true;
}
