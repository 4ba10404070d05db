#pragma once
// Dialog control ids on Qt widgets: the windows address their controls by the numbers of their
// dialog layouts (1088 position slider, 1033 date grid), and controls report with their own id.
#include <QVariant>
#include <QWidget>

inline void SetControlId(QWidget* widget, int id) {
    if (widget) widget->setProperty("kxControlId", id);
}

inline int GetControlId(const QWidget* widget) {
    if (!widget) return 0;
    const QVariant v = widget->property("kxControlId");
    return v.isValid() ? v.toInt() : 0;
}

// The main window's controls (dialog 102) and its run-time buttons 1112..1128.
namespace kxid {
constexpr int kOpen = 32786, kStop = 1001, kPlay = 1002, kSave = 1003, kSnapshot = 1004;
constexpr int kSlow = 1095, kFast = 1096, kToolBox = 1014, kMinimize = 1015, kClose = 1011;
constexpr int kProgress = 1010, kGrid = 1033, kList = 1034, kDisplay1 = 1078, kDisplay2 = 1079;
constexpr int kSliderPos = 1088, kSliderVolume = 1090, kHyperLink = 1136;
constexpr int kFirstRunTime = 1112, kRunTimeCount = 17;
constexpr int kDelete = 1112, kUnlock = 1113, kGSensorBtn = 1114, kMapBtn = 1115;
constexpr int kChannel2 = 1116, kChannel1 = 1117, kDualChannel = 1118, kMph = 1119, kKmh = 1120;
constexpr int kRepair = 1121, kDockMap = 1122, kDockGSensor = 1123, kKml = 1124, kRotate = 1125;
constexpr int kRepeat = 1126, kColor = 1127, kSize = 1128;
// The speaker picture beside the volume slider has no number in the dialog layout; the window
// gives it this one so that it can be found like the other controls.
constexpr int kSpeaker = 1191;
}  // namespace kxid

// The codes of the main window's SetButtonState: which of its controls a moment enables. The
// video panel's menu enables its items by the last code given.
enum class ButtonState : int {
    StartUp = 0,       // Open only
    NoSource = 2,      // a source closes, is removed or is about to open; nothing to play
    Ready = 3,         // a source is ready, a job ended or failed: everything
    JobRunning = 7,    // a job runs: Stop only
    OnePicture = 8,    // a one-picture recording is chosen: no channel buttons
    TwoPictures = 9,   // a two-picture recording is chosen: the channel buttons
    FilesOpened = 10,  // PC files opened: Open and the transport but Save
};
