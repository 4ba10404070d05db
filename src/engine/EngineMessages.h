#pragma once
// The messages the engine posts to its notify window, and what they carry. A message that carries
// more than a number carries an owned copy (a payload of the window-message layer): the receiver
// reads it for as long as it holds the message, and a message that is refused or dropped frees it.
#include <cstdint>
#include <vector>

#include "platform/messages/WindowMessage.h"
#include "storage/jobs/GroupJobInfo.h"
#include "storage/recording/RecordingFormat.h"

constexpr uint32_t UWM_PLAY_FINISHED = kxp::WM_USER + 7000;
// 7001: UWM_JOB_DONE (the jobs post it; GroupJobInfo.h)
// 7002: UWM_JOB_PROGRESS (the jobs post it; GroupJobInfo.h)
constexpr uint32_t UWM_PLAY_NEXT = kxp::WM_USER + 7003;
constexpr uint32_t UWM_SEEK_DONE = kxp::WM_USER + 7004;
constexpr uint32_t UWM_ENABLE_CONTROLS = kxp::WM_USER + 7005;
constexpr uint32_t UWM_DISABLE_CONTROLS = kxp::WM_USER + 7006;
constexpr uint32_t UWM_GPS_SAMPLE = kxp::WM_USER + 7007;
// 7008: UWM_JOB_ERROR (the jobs post it; GroupJobInfo.h)
// 7009: UWM_REPAIR_DONE (the jobs post it; GroupJobInfo.h)
constexpr uint32_t UWM_GPS_CLEAR = kxp::WM_USER + 7010;
constexpr uint32_t UWM_GSENSOR_DATA = kxp::WM_USER + 7011;
constexpr uint32_t UWM_GSENSOR_HEADER = kxp::WM_USER + 7012;
constexpr uint32_t UWM_PLAY_POSITION = kxp::WM_USER + 7013;
constexpr uint32_t UWM_PLAY_LENGTH = kxp::WM_USER + 7014;
constexpr uint32_t UWM_PLAY_REFRESH = kxp::WM_USER + 7015;
// 7016: UWM_SHOW_GSENSOR (between the windows; app/controls/WindowMessages.h)
// 7017: UWM_HIDE_MAP (between the windows; app/controls/WindowMessages.h)
// 7018: UWM_DOCK_PANEL (between the windows; app/controls/WindowMessages.h)
constexpr uint32_t UWM_SOURCE_REMOVED = kxp::WM_USER + 7019;
// 7020: UWM_MAP_REPAINT (the jobs post it; GroupJobInfo.h)
constexpr uint32_t UWM_FRAME_RECORD = kxp::WM_USER + 7021;
// 7022: UWM_OPEN_TOOLBOX (between the windows; app/controls/WindowMessages.h)
// KX_PlayIndex could not open the list entry (lParam: its list index); KX_PlayIndex returned
// non-zero. Posted before KX_PlayIndex returns; nothing is open afterwards.
constexpr uint32_t UWM_PLAY_REFUSED = kxp::WM_USER + 7023;

#pragma pack(push, 1)
// One GPS point: the payload of UWM_GPS_SAMPLE and the unit of a file's track.
struct _GpsValEntry {
    uint32_t nFrame = 0;
    uint8_t bFix = 0;  // 1 fix, 0 no fix
    double dLatitude = 0;
    double dLongitude = 0;
    double dSpeed = 0;  // km/h
    double dDirection = 0;
};
#pragma pack(pop)
static_assert(sizeof(_GpsValEntry) == 37);

// Payload of UWM_GSENSOR_HEADER: the player's header as it stood when posted.
using GSensorHeaderPayload = GSensorHeader;
// Payload of UWM_GSENSOR_DATA: the converted samples, with their own count.
using GSensorDataPayload = std::vector<GSENSOR_VALENTRY>;
// Payload of UWM_FRAME_RECORD: the bytes of the per-frame private record.
using FrameRecordPayload = std::vector<uint8_t>;
