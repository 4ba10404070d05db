#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/display/Display.h"
#include "platform/system/CpuFeatures.h"

namespace kxp {

namespace {
std::mutex g_factoryMutex;
std::function<std::unique_ptr<DisplayDevice>()> g_factory;
}  // namespace

MemorySurface::MemorySurface(int width, int height)
    : m_width(std::max(0, width)),
      m_height(std::max(0, height)),
      m_pitch(((std::max(0, width) * 4) + 63) & ~63) {
    const size_t bytes = static_cast<size_t>(m_pitch) * static_cast<size_t>(m_height);
    if (bytes == 0) return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    m_bytes = (bytes + page - 1) / page * page;
    // Anonymous pages read as zero (black) until first written.
    void* p = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        m_bytes = 0;
        return;
    }
    m_bits = static_cast<uint8_t*>(p);
}

MemorySurface::~MemorySurface() {
    if (m_bits) munmap(m_bits, m_bytes);
}

int MemorySurface::Lock(uint8_t** memory, int* pitch) {
    if (m_lost || !m_bits) {
        if (memory) *memory = nullptr;
        if (pitch) *pitch = 0;
        return -1;
    }
    if (memory) *memory = m_bits;
    if (pitch) *pitch = m_pitch;
    return 32;
}

bool MemorySurface::Fill(uint32_t xrgb) {
    if (m_lost) return false;
    if (!m_bits) return true;
    // Black: the pages go back to the system and read as zero again.
    if (xrgb == 0 && madvise(m_bits, m_bytes, MADV_DONTNEED) == 0) return true;
    FillPixels32(m_bits, m_pitch, m_width, m_height, xrgb);
    return true;
}

void FillPixels32(uint8_t* bits, int pitch, int width, int height, uint32_t xrgb) {
    for (int y = 0; y < height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(y) * pitch);
        std::fill(row, row + width, xrgb);
    }
}

std::unique_ptr<DisplaySurface> CreateMemorySurface(int width, int height, SurfaceResult* result) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        if (result) *result = SurfaceResult::InvalidParams;
        return nullptr;
    }
    auto surface = std::make_unique<MemorySurface>(width, height);
    if (!surface->Bits()) {
        if (result) *result = SurfaceResult::OutOfMemory;
        return nullptr;
    }
    if (result) *result = SurfaceResult::Ok;
    return surface;
}

namespace {

// The columns of a destination row in runs of eight: a run whose source pixels lie within eight
// neighbours is one load and one shuffle. Enlarging and mildly reducing stretches give such runs
// everywhere but at the picture's right edge.
constexpr int kRun = 8;

struct ColumnRuns {
    std::vector<int> columns;    // the source column of each destination column
    std::vector<int> first;      // per run: its leftmost source column, or -1 for one by one
    std::vector<int32_t> picks;  // per run: each destination pixel's offset from that column
};

ColumnRuns RunsOf(std::vector<int> columns, int srcW) {
    ColumnRuns r;
    const size_t runs = columns.size() / kRun;
    r.first.assign(runs, -1);
    r.picks.assign(runs * kRun, 0);
    for (size_t i = 0; i < runs; ++i) {
        const int* c = columns.data() + i * kRun;
        const auto [lo, hi] = std::minmax_element(c, c + kRun);
        // The load reads eight pixels from the leftmost one: they must all be in the row.
        if (*hi - *lo >= kRun || *lo + kRun > srcW) continue;
        r.first[i] = *lo;
        for (int k = 0; k < kRun; ++k) r.picks[i * kRun + static_cast<size_t>(k)] = c[k] - *lo;
    }
    r.columns = std::move(columns);
    return r;
}

void PickRow(const uint32_t* srow, uint32_t* drow, const ColumnRuns& r) {
    const int n = static_cast<int>(r.columns.size());
    const int* col = r.columns.data();
    for (int i = 0; i < n; ++i) drow[i] = srow[col[i]];
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) void PickRowAvx2(const uint32_t* srow, uint32_t* drow,
                                                 const ColumnRuns& r) {
    const int n = static_cast<int>(r.columns.size());
    const int runs = static_cast<int>(r.first.size());
    const int* col = r.columns.data();
    for (int i = 0; i < runs; ++i) {
        const int x = i * kRun;
        const int from = r.first[static_cast<size_t>(i)];
        if (from < 0) {
            for (int k = 0; k < kRun; ++k) drow[x + k] = srow[col[x + k]];
            continue;
        }
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(srow + from));
        const __m256i picks =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.picks.data() + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(drow + x),
                            _mm256_permutevar8x32_epi32(pixels, picks));
    }
    for (int x = runs * kRun; x < n; ++x) drow[x] = srow[col[x]];
}

void PickRowAnyCpu(const uint32_t* srow, uint32_t* drow, const ColumnRuns& r) {
    (HasAvx2() ? PickRowAvx2 : PickRow)(srow, drow, r);
}
#else
void PickRowAnyCpu(const uint32_t* srow, uint32_t* drow, const ColumnRuns& r) {
    PickRow(srow, drow, r);
}
#endif

}  // namespace

void StretchBlit32(const uint8_t* src, int srcPitch, int srcW, int srcH, const Rect& srcRect,
                   uint8_t* dst, int dstPitch, int dstW, int dstH, const Rect& dstRect,
                   bool rotate180) {
    if (!src || !dst) return;
    Rect s{std::max(0, srcRect.left), std::max(0, srcRect.top), std::min(srcW, srcRect.right),
           std::min(srcH, srcRect.bottom)};
    const int sw = s.Width(), sh = s.Height();
    const int dw = dstRect.Width(), dh = dstRect.Height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    const int y0 = std::max(0, dstRect.top), y1 = std::min(dstH, dstRect.bottom);
    const int x0 = std::max(0, dstRect.left), x1 = std::min(dstW, dstRect.right);
    if (x1 <= x0) return;
    if (sw == dw && sh == dh && !rotate180) {
        // The video output scales straight to the shown size: the present is a plain copy.
        const size_t bytes = static_cast<size_t>(x1 - x0) * 4;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* srow = src + static_cast<size_t>(s.top + y - dstRect.top) * srcPitch +
                                  static_cast<size_t>(s.left + x0 - dstRect.left) * 4;
            std::memcpy(dst + static_cast<size_t>(y) * dstPitch + static_cast<size_t>(x0) * 4, srow,
                        bytes);
        }
        return;
    }
    // The source column of each destination column, worked out once for all rows.
    std::vector<int> columns(static_cast<size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        int fx = static_cast<int>(static_cast<int64_t>(x - dstRect.left) * sw / dw);
        if (rotate180) fx = sw - 1 - fx;
        columns[static_cast<size_t>(x - x0)] = s.left + fx;
    }
    const ColumnRuns runs = RunsOf(std::move(columns), srcW);
    int lastFy = -1;
    const uint32_t* lastRow = nullptr;
    for (int y = y0; y < y1; ++y) {
        int fy = static_cast<int>(static_cast<int64_t>(y - dstRect.top) * sh / dh);
        if (rotate180) fy = sh - 1 - fy;
        const uint32_t* srow =
            reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(s.top + fy) * srcPitch);
        uint32_t* drow = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstPitch) + x0;
        if (fy == lastFy) {
            // An enlarged picture repeats rows: copy the row just made.
            std::memcpy(drow, lastRow, static_cast<size_t>(x1 - x0) * 4);
        } else {
            PickRowAnyCpu(srow, drow, runs);
        }
        lastFy = fy;
        lastRow = drow;
    }
}

struct MemoryDisplay::State {
    mutable std::mutex mutex;
    std::unordered_map<uint64_t, Rect> clientRects;
    std::vector<Presented> presented;
    std::vector<std::vector<uint32_t>> spare;
    size_t keep = 16;
    size_t presents = 0;
    size_t clears = 0;
};

namespace {

class MemoryDevice final : public DisplayDevice {
public:
    explicit MemoryDevice(std::shared_ptr<MemoryDisplay::State> st) : m_state(std::move(st)) {}
    bool Open(WindowHandle window) override {
        m_window = window;
        return static_cast<bool>(window);
    }
    WindowHandle Window() const override { return m_window; }
    std::unique_ptr<DisplaySurface> CreateSurface(int width, int height,
                                                  SurfaceResult* result) override {
        return CreateMemorySurface(width, height, result);
    }
    bool ClientRectOnScreen(Rect* r) override {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        auto it = m_state->clientRects.find(m_window.value);
        if (it == m_state->clientRects.end()) return false;
        *r = it->second;
        return true;
    }
    bool ClearPrimary() override {
        if (!m_window) return false;
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->clears++;
        return true;
    }
    bool Blit(const Rect& dst, DisplaySurface& src, const Rect& srcRect, bool rotate180) override {
        if (!m_window || dst.Width() <= 0 || dst.Height() <= 0 || dst.Width() > 16384 ||
            dst.Height() > 16384)
            return false;
        uint8_t* bits = nullptr;
        int pitch = 0;
        if (src.Lock(&bits, &pitch) != 32) return false;
        MemoryDisplay::Presented p;
        p.window = m_window;
        p.dst = dst;
        p.src = srcRect;
        p.rotate180 = rotate180;
        p.width = dst.Width();
        p.height = dst.Height();
        {
            // A kept picture's buffer is used again once it leaves the list: a present every
            // frame then allocates nothing.
            std::lock_guard<std::mutex> lock(m_state->mutex);
            if (!m_state->spare.empty()) {
                p.pixels = std::move(m_state->spare.back());
                m_state->spare.pop_back();
            }
        }
        p.pixels.resize(static_cast<size_t>(p.width) * p.height);
        if (srcRect.Width() <= 0 || srcRect.Height() <= 0 || srcRect.left >= src.Width() ||
            srcRect.top >= src.Height() || srcRect.right <= 0 || srcRect.bottom <= 0)
            std::fill(p.pixels.begin(), p.pixels.end(), 0u);
        StretchBlit32(bits, pitch, src.Width(), src.Height(), srcRect,
                      reinterpret_cast<uint8_t*>(p.pixels.data()), p.width * 4, p.width, p.height,
                      Rect{0, 0, p.width, p.height}, rotate180);
        src.Unlock();
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->presents++;
        m_state->presented.push_back(std::move(p));
        while (m_state->presented.size() > m_state->keep) {
            if (m_state->spare.size() < 2)
                m_state->spare.push_back(std::move(m_state->presented.front().pixels));
            m_state->presented.erase(m_state->presented.begin());
        }
        return true;
    }
    bool RestoreAll() override { return true; }

private:
    std::shared_ptr<MemoryDisplay::State> m_state;
    WindowHandle m_window;
};

}  // namespace

MemoryDisplay::MemoryDisplay() : m_state(std::make_shared<State>()) {}

MemoryDisplay::~MemoryDisplay() {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = nullptr;
}

void MemoryDisplay::Install() {
    auto st = m_state;
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = [st] { return std::unique_ptr<DisplayDevice>(new MemoryDevice(st)); };
}

void MemoryDisplay::SetClientRect(WindowHandle w, const Rect& r) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->clientRects[w.value] = r;
}

void MemoryDisplay::SetKeep(size_t keep) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->keep = std::max<size_t>(1, keep);
}

size_t MemoryDisplay::PresentCount() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->presents;
}

size_t MemoryDisplay::ClearCount() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->clears;
}

std::vector<MemoryDisplay::Presented> MemoryDisplay::TakePresented() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return std::move(m_state->presented);
}

bool MemoryDisplay::LastPresented(Presented* out) const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->presented.empty()) return false;
    *out = m_state->presented.back();
    return true;
}

std::unique_ptr<DisplayDevice> CreateDisplayDevice() {
    std::function<std::unique_ptr<DisplayDevice>()> f;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        f = g_factory;
    }
    if (f) return f();
    // Without a backend pictures go to a memory display that nobody looks at.
    static const std::shared_ptr<MemoryDisplay::State> unseen = [] {
        auto st = std::make_shared<MemoryDisplay::State>();
        st->keep = 1;
        return st;
    }();
    return std::make_unique<MemoryDevice>(unseen);
}

void InstallDisplayFactory(std::function<std::unique_ptr<DisplayDevice>()> factory) {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

}  // namespace kxp
