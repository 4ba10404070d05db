#pragma once
// The on-screen texts of a video output, drawn into the surface over each converted picture: the
// confirmation of a snapshot, shown on 61 frames, and the speed label of the fast and slow
// speeds. Both are green in a black rim; when the picture is shown turned by 180 degrees they are
// drawn turned over the scaled picture, so that they read upright once the whole surface is
// blitted turned.
//
// Threads: Draw and Confirm run under the output's lock, on the thread that draws the frame;
// ResetCounters comes from whichever thread opens or closes a file, so the confirmation has a
// lock of its own.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/output/SurfaceDC.h"
#include "platform/text/TextFont.h"

class OsdTexts {
public:
    // Frames the snapshot confirmation stays on screen.
    static constexpr int32_t kConfirmFrames = 61;
    // The speed label's size, in tenths of a point.
    static constexpr int32_t kLabelSize = 168;

    // Where one frame's texts go.
    struct Place {
        int pictureWidth = 0, pictureHeight = 0;  // the decoded picture's own size
        int scaledWidth = 0, scaledHeight = 0;    // the picture as scaled into the surface
        int32_t channelMode = 0;
        bool rotate = false;
    };

    // After a snapshot: the confirmation shows the line from the frame being drawn on, or goes.
    void Confirm(const std::u16string& line, bool show);
    // Clears the confirmation (a file opened or closed).
    void ResetCounters();
    bool ConfirmationShown() const { return m_bShown.load(); }
    // The confirmation while it lasts, then the label of the speed code.
    void Draw(const SurfaceDC& dc, const Place& place, int32_t speedCode);

private:
    void DrawConfirmation(const SurfaceDC& dc, const Place& place);
    void DrawSpeedLabel(const SurfaceDC& dc, const Place& place, int32_t code);
    // Text in the colour with a black rim of `distance` pixels.
    void DrawOutlinedText(const SurfaceDC& dc, const Place& place, int x, int y,
                          std::u16string_view text, uint32_t rgb, int distance,
                          const kxp::TextFont& font);
    // The on-screen font: "Arial", bold or regular, a size in tenths of a point at 96 dpi.
    const kxp::TextFont* CreateOsdFont(bool bold, int32_t tenthsOfPoint);

    std::mutex m_confirmMutex;
    std::u16string m_strLine;
    int32_t m_nConfirmCount = 0;
    std::atomic<bool> m_bShown{false};
    std::map<int32_t, std::unique_ptr<kxp::TextFont>> m_fonts;  // by size x 2 + bold
};
