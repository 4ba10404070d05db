#include "engine/SnapshotRequest.h"

#include <filesystem>

#include "engine/output/DateText.h"
#include "engine/output/SnapshotJpeg.h"
#include "engine/output/SnapshotName.h"
#include "platform/system/Clock.h"
#include "platform/system/DebugLog.h"
#include "platform/text/TextConv.h"
#include "storage/codec/SnapshotFile.h"

namespace {

// Repeated stamped snapshots of one recorded second get a counter in their names.
std::mutex g_stampMutex;
int64_t g_stampTime = -1;
int g_stampCount = 0;

std::filesystem::path PathOf(const std::u16string& s) {
    return std::filesystem::path(kxp::Utf16ToUtf8(s));
}

// The full-quality picture at the target: the recorded frame or the encoded picture, with the
// frame's GPS data unless the player knew the frame to have no fix. True when written.
bool WriteFullPicture(const VideoOutputFrame& frame, const SnapshotPictures& pictures,
                      const std::filesystem::path& target) {
    SnapshotRecord gps;
    gps.bHasFix = frame.gpsKind == kFrameGpsFix ||
                  (frame.gpsKind == kFrameGpsNone && (frame.latitude != 0 || frame.longitude != 0));
    gps.dLatitude = frame.latitude;
    gps.dLongitude = frame.longitude;
    gps.dSpeed = frame.speedKmh;
    const bool withGps = frame.gpsKind == kFrameGpsNone || frame.gpsKind == kFrameGpsFix;
    if (pictures.recorded) {
        if (!withGps) return SaveJPEG(frame.pData, frame.fsize, target) == 0;
        gps.pData = frame.pData;
        gps.nSize = frame.fsize;
        return SaveJpegWithGps(gps, target) == 0;
    }
    const std::vector<uint8_t>& jpeg = pictures.encoded;
    if (jpeg.empty()) return false;
    if (!withGps) return SaveJPEG2(jpeg.data(), jpeg.size(), target) == 0;
    gps.pData = jpeg.data();
    gps.nSize = static_cast<uint32_t>(jpeg.size());
    return SaveJpegWithGps(gps, target) == 0;
}

}  // namespace

bool SnapshotRequest::ExpiredLocked(uint32_t now) const {
    return now - m_nTick >= kTimeoutMs;
}

int SnapshotRequest::Place(int32_t stampOption, int32_t value2, int32_t value3,
                           std::u16string_view path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A frame that is taking a snapshot: the request is refused (one is still pending) rather
    // than keep the user-interface thread waiting for the encoder.
    if (m_bTaking) return 0;
    if (m_bPending.load()) {
        if (!ExpiredLocked(kxp::GetTickCount())) return 0;
        kxp::DebugPrint("KXCtrl::RequestSnapshot - earlier request timed out \n");
        m_bPending.store(false);
    }
    if (path.empty()) return 0;
    m_nStampOption = stampOption;
    m_nRequest2 = value2;
    m_nRequest3 = value3;
    m_strPath.assign(path);
    m_nTick = kxp::GetTickCount();
    m_bPending.store(true);
    return 1;
}

std::u16string SnapshotRequest::LastName() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strLastName;
}

bool SnapshotRequest::Claim() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The other channel's output may have taken it meanwhile.
    if (!m_bPending.load() || m_bTaking) return false;
    if (ExpiredLocked(kxp::GetTickCount())) {
        kxp::DebugPrint("KXCtrl::OnVideoOverlay - snapshot request timed out \n");
        m_bPending.store(false);
        return false;
    }
    m_bTaking = true;
    return true;
}

std::u16string SnapshotRequest::FullName(const std::u16string& capturePath, int64_t time) const {
    if (m_nStampOption == 0) return capturePath;
    std::lock_guard<std::mutex> lock(g_stampMutex);
    std::u16string name = m_strPath + kxp::Utf8ToUtf16(LocalTimeText(time, "%Y%m%d-%H-%M-%S"));
    if (time == g_stampTime) {
        name += u"-" + kxp::Utf8ToUtf16(std::to_string(++g_stampCount));
    } else {
        g_stampTime = time;
        g_stampCount = 0;
    }
    return name + u".jpg";
}

SnapshotOutcome SnapshotRequest::Deliver(const VideoOutputFrame& frame,
                                         const SnapshotPictures& pictures) {
    // Claimed: Place leaves the path and the option alone until the request ends below.
    SnapshotOutcome out;
    if (pictures.captured) {
        const std::u16string capturePath = SnapshotFileName(m_strPath);
        const std::vector<uint8_t>& shot = pictures.capture;
        if (shot.empty() || SaveJPEG2(shot.data(), shot.size(), PathOf(capturePath)) != 0) {
            kxp::DebugPrint("KXCtrl::OnSnapShoting - screen capture not saved \n");
        }
        out.name = FullName(capturePath, frame.time);
        out.written = WriteFullPicture(frame, pictures, PathOf(out.name));
    }
    out.confirm = out.written && m_nStampOption != 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strLastName = out.name;
    m_bTaking = false;
    m_bPending.store(false);
    return out;
}
