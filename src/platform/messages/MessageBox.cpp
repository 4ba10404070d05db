#include "platform/messages/MessageBox.h"

#include <atomic>

#include "platform/system/DebugLog.h"
#include "platform/text/TextConv.h"

namespace kxp {

namespace {

std::atomic<MessageBoxService*> g_service{nullptr};
std::mutex g_titleLock;
std::u16string g_title = u"KX Player";

}  // namespace

int DefaultAnswer(uint32_t type) {
    bool second = (type & MB_DEFMASK) == MB_DEFBUTTON2;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return second ? IDCANCEL : IDOK;
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return second ? IDNO : IDYES;
        default:
            return IDOK;
    }
}

void InstallMessageBoxService(MessageBoxService* service) {
    g_service.store(service);
}

int MessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
               uint32_t type) {
    if (MessageBoxService* s = g_service.load()) return s->Show(owner, text, caption, type);
    std::string line = "message box: " + Utf16ToUtf8(caption) + ": " + Utf16ToUtf8(text) + "\n";
    DebugOutput(line.c_str());
    return DefaultAnswer(type);
}

int AppMessageBox(const std::u16string& text, uint32_t type) {
    return MessageBox({}, text, AppTitle(), type);
}

void SetAppTitle(const std::u16string& title) {
    std::lock_guard<std::mutex> g(g_titleLock);
    g_title = title;
}

std::u16string AppTitle() {
    std::lock_guard<std::mutex> g(g_titleLock);
    return g_title;
}

int RecordingMessageBoxes::Show(WindowHandle owner, const std::u16string& text,
                                const std::u16string& caption, uint32_t type) {
    std::lock_guard<std::mutex> g(m_lock);
    m_boxes.push_back({owner, text, caption, type});
    if (m_answers.empty()) return DefaultAnswer(type);
    int a = m_answers.front();
    m_answers.pop_front();
    return a;
}

void RecordingMessageBoxes::Answer(int answer) {
    std::lock_guard<std::mutex> g(m_lock);
    m_answers.push_back(answer);
}

std::vector<RecordingMessageBoxes::Box> RecordingMessageBoxes::Boxes() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_boxes;
}

}  // namespace kxp
