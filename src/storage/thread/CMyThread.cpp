#include "storage/thread/CMyThread.h"

#include <exception>
#include <system_error>

#include "platform/system/Clock.h"
#include "platform/system/DebugLog.h"

CMyThread::~CMyThread() {
    if (!IsActive()) return;
    if (IsThisThread()) {
        // Deleting the object from its own body cannot join; keep the process honest.
        kxp::DebugPrint("CMyThread::~CMyThread() - destroyed by its own thread \n");
        std::terminate();
    }
    kxp::DebugPrint("CMyThread::~CMyThread() - thread still running \n");
    Stop(kWaitInfinite);
}

bool CMyThread::Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hThread.joinable()) {
        if (!m_bFinished.load()) {
            kxp::DebugPrint("CMyThread::Start() - thread already running \n");
            return false;
        }
        // The previous body returned but nobody stopped it: close that handle first.
        m_hThread.join();
        m_bActive.store(false);
    }
    m_nRun.store(1);
    // Cleared before the thread exists: a short body could otherwise set it first and have it
    // wiped, leaving Stop to wait for ever.
    m_bFinished.store(false);
    try {
        m_hThread = std::thread(&CMyThread::ThreadFunc, this);
    } catch (const std::system_error& e) {
        m_nRun.store(0);
        kxp::DebugPrint("CMyThread::Start() - create thread failed: %s \n", e.what());
        return false;
    }
    m_bActive.store(true);
    return true;
}

int CMyThread::Stop(uint32_t ms) {
    m_nRun.store(0);
    if (!IsActive()) return 0;
    if (IsThisThread()) return 0;  // the body asked itself to end; it cannot wait for itself
    const uint32_t start = kxp::GetTickCount();
    while (!m_bFinished.load()) {
        // The unsigned difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 it
        // gives 32 ms.
        if (ms != kWaitInfinite && kxp::GetTickCount() - start >= ms) {
            kxp::DebugPrint("<ASSERT>: someone thread death waiting...\n");
            return 0;
        }
        kxp::Sleep(1);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hThread.joinable()) m_hThread.join();
    m_bActive.store(false);
    return 1;
}

void CMyThread::Wait(uint32_t ms) {
    const uint32_t start = kxp::GetTickCount();
    while (m_nRun.load()) {
        if (ms != kWaitInfinite && kxp::GetTickCount() - start >= ms) return;
        kxp::Sleep(10);
    }
}

void CMyThread::ThreadFunc(CMyThread* self) {
    // The exit code is stored first, so whoever sees m_bFinished set reads this run's code.
    self->m_nExitCode.store(self->Run());
    self->m_bFinished.store(true);
}

bool CMyThread::IsThisThread() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hThread.get_id() == std::this_thread::get_id();
}
