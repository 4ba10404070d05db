/*
 * Answers from the function set by SetOnlineCheck when there is one, otherwise from Qt's network
 * information.
 */
#include "dialogs/map/OnlineCheck.h"

#include <QNetworkInformation>

namespace {
std::function<bool()>& Check() {
    static std::function<bool()> check;
    return check;
}
}  // namespace

void SetOnlineCheck(std::function<bool()> check) {
    Check() = std::move(check);
}

bool IsMachineOnline() {
    if (Check()) return Check()();
    // The backend is loaded only while no instance exists, so later calls reuse the first one.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) return true;
    const QNetworkInformation* info = QNetworkInformation::instance();
    return !info || info->reachability() != QNetworkInformation::Reachability::Disconnected;
}
