/*
 * Passes each page call on as a signal, first cutting any text the page supplies to
 * kMaxTraceLength characters.
 */
#include "dialogs/map/MapPageBridge.h"

void MapPageBridge::pageReady() {
    emit ready();
}
void MapPageBridge::requestTrack() {
    emit trackRequested();
}
void MapPageBridge::refreshRecMidindx() {
    emit recMidindxRequested();
}
void MapPageBridge::debugView(const QString& text) {
    emit trace(text.left(kMaxTraceLength));
}
void MapPageBridge::serviceFailed(const QString& reason) {
    emit unreachable(reason.left(kMaxTraceLength));
}
