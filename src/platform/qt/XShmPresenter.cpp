#include "platform/qt/XShmPresenter.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <cstdlib>

namespace kxp {

struct XShmPresenter::Connection {
    xcb_connection_t* c = nullptr;
    xcb_gcontext_t gc = 0;
    uint8_t depth = 0;
    xcb_visualid_t visual = 0;
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
    // Errors of requests that have no reply come as events; nothing here waits for events.
    void DropErrors() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
    }
};

namespace {

// The screen's visual when its pixels are 32 bits, B, G, R, X in memory.
bool TakesSurfacePixels(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    bool format = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth)
            format = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    if (!format) return false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != screen->root_depth) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                       v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 &&
                       v.data->blue_mask == 0xFF;
    }
    return false;
}

}  // namespace

std::unique_ptr<XShmPresenter> XShmPresenter::Make() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto x = std::make_unique<Connection>();
    int screenNo = 0;
    x->c = xcb_connect(nullptr, &screenNo);
    if (xcb_connection_has_error(x->c)) return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(x->c);
    auto it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNo && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem || !TakesSurfacePixels(setup, it.data)) return nullptr;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x->c, &xcb_shm_id);
    if (!ext || !ext->present) return nullptr;
    xcb_shm_query_version_reply_t* version =
        xcb_shm_query_version_reply(x->c, xcb_shm_query_version(x->c), nullptr);
    if (!version) return nullptr;
    std::free(version);
    x->depth = it.data->root_depth;
    x->visual = it.data->root_visual;
    x->gc = xcb_generate_id(x->c);
    const uint32_t noExposures = 0;
    xcb_create_gc(x->c, x->gc, it.data->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    std::unique_ptr<XShmPresenter> p(new XShmPresenter());
    p->m_x = std::move(x);
    // A segment must attach: a server on another machine shares no memory with us.
    if (!p->CreatePicture(1, 1)) return nullptr;
    return p;
}

XShmPresenter* XShmPresenter::Instance() {
    // Made once and kept to the end: pictures of panels that outlive main() still reach it.
    static XShmPresenter* const presenter = Make().release();
    return presenter;
}

XShmPresenter::~XShmPresenter() = default;

std::unique_ptr<XShmPicture> XShmPresenter::CreatePicture(int width, int height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
    // Rows on 64 bytes, as the scaler writes them fastest; the server is told the row's width.
    const int pitch = (width * 4 + 63) & ~63;
    const int id = shmget(IPC_PRIVATE, static_cast<size_t>(pitch) * height, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* bits = shmat(id, nullptr, 0);
    if (bits == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(m_x->c);
    xcb_generic_error_t* err =
        xcb_request_check(m_x->c, xcb_shm_attach_checked(m_x->c, seg, id, 1));
    // Marked for removal at once: the segment goes when the last of us and the server lets go.
    shmctl(id, IPC_RMID, nullptr);
    if (err) {
        std::free(err);
        shmdt(bits);
        return nullptr;
    }
    std::unique_ptr<XShmPicture> pic(new XShmPicture());
    pic->m_presenter = this;
    pic->m_bits = static_cast<uint8_t*>(bits);
    pic->m_width = width;
    pic->m_height = height;
    pic->m_pitch = pitch;
    pic->m_segment = seg;
    // A new segment reads as zero: black, with no page of it taken yet.
    return pic;
}

bool XShmPresenter::Accepts(uint32_t window) {
    // The toolkit makes the window on its own connection: a round trip there first, so that
    // the server has made it before this connection asks for it.
    if (auto* qt = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* qc = qt->connection();
        std::free(xcb_get_input_focus_reply(qc, xcb_get_input_focus(qc), nullptr));
    }
    xcb_connection_t* c = m_x->c;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool ok = g && a && g->depth == m_x->depth && a->visual == m_x->visual;
    std::free(g);
    std::free(a);
    return ok;
}

XShmPicture::~XShmPicture() {
    WaitRead();
    xcb_connection_t* c = m_presenter->m_x->c;
    xcb_shm_detach(c, m_segment);
    xcb_flush(c);
    shmdt(m_bits);
}

void XShmPicture::WaitRead() {
    std::lock_guard<std::mutex> lock(m_mutex);
    WaitReadLocked();
}

void XShmPicture::WaitReadLocked() {
    if (!m_pending) return;
    m_pending = false;
    xcb_connection_t* c = m_presenter->m_x->c;
    xcb_get_input_focus_cookie_t sync{m_pendingSync};
    std::free(xcb_get_input_focus_reply(c, sync, nullptr));
}

bool XShmPicture::Put(uint32_t window, int x, int y, int w, int h, int dx, int dy) {
    XShmPresenter::Connection& x11 = *m_presenter->m_x;
    if (xcb_connection_has_error(x11.c)) return false;
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    if (x + w > m_width) w = m_width - x;
    if (y + h > m_height) h = m_height - y;
    if (w <= 0 || h <= 0) return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    WaitReadLocked();
    xcb_shm_put_image(x11.c, window, x11.gc, static_cast<uint16_t>(m_pitch / 4),
                      static_cast<uint16_t>(m_height), static_cast<uint16_t>(x),
                      static_cast<uint16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                      static_cast<int16_t>(x + dx), static_cast<int16_t>(y + dy), x11.depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_segment, 0);
    // The server handles a connection's requests in order: once this one's reply is in, the
    // put before it has been read.
    m_pendingSync = xcb_get_input_focus(x11.c).sequence;
    m_pending = true;
    xcb_flush(x11.c);
    x11.DropErrors();
    return true;
}

}  // namespace kxp
