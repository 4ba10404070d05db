#pragma once
// The export's frame workers: a few threads, each with a frame coder of its own, that decode,
// date and encode the frames the job thread hands them, in any order. The job thread writes the
// finished frames in their own order; it waits for one only when the frame is next to be written
// or when as many frames are in flight as it allows.
//
// Stopping: the destructor (or Stop) drops the frames not yet begun and joins every worker after
// the frame it is coding; a wait for a frame also returns when the caller's running flag clears.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "storage/jobs/ExportFrameCoder.h"

// One frame to code and, once done, its result.
struct ExportFrameTask {
    std::shared_ptr<const ExportFrameCoding> coding;
    uint32_t frame = 0;          // its number in the output (the date and the time stamp)
    std::vector<uint8_t> input;  // the compressed source frame
    // Set by the worker, read by the job thread once done (under the pool's lock).
    bool done = false;
    ExportFrameCoder::Status status = ExportFrameCoder::Status::NotDecoded;
    std::vector<uint8_t> output;
};

class ExportWorkers {
public:
    // At most this many workers, whatever the machine: past it the job thread's reading and
    // writing bound the export, and every worker costs its codecs' memory.
    static constexpr int kMaxWorkers = 16;
    // Workers for a request: 0 means one per core.
    static int CountFor(int requested);

    // Starts up to count workers; Count() tells how many run (0: none could be made).
    explicit ExportWorkers(int count);
    ~ExportWorkers();
    ExportWorkers(const ExportWorkers&) = delete;
    ExportWorkers& operator=(const ExportWorkers&) = delete;

    int Count() const { return int(m_workers.size()); }
    void Submit(std::shared_ptr<ExportFrameTask> task);
    // Waits until the task is done (true), or until running() turns false (false; polled every
    // few milliseconds). An empty running waits for the task alone.
    bool WaitFor(const ExportFrameTask& task, const std::function<bool()>& running);
    // Whether the task is done, without waiting.
    bool IsDone(const ExportFrameTask& task);
    // Drops what is queued and joins every worker.
    void Stop();

private:
    class Worker;
    // The next task for a worker; null once the pool stops or the worker's own run flag clears.
    std::shared_ptr<ExportFrameTask> Take(const Worker& w);
    void Finish(ExportFrameTask& task, ExportFrameCoder::Status status,
                std::vector<uint8_t>&& output);

    std::mutex m_lock;
    std::condition_variable m_work;  // a task was queued, or the pool stops
    std::condition_variable m_done;  // a task was done
    std::deque<std::shared_ptr<ExportFrameTask>> m_queue;
    bool m_stopping = false;
    std::vector<std::unique_ptr<Worker>> m_workers;
};
