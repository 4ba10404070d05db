#pragma once
// Message boxes of the stand-in layer, callable from any thread. The windows install the real
// service (platform/qt: a modal box on the user-interface thread, the caller blocked until the
// user answers); tests install a recorder with scripted answers so that nothing ever waits in a
// modal loop. Without a service the box is traced and its default answer is returned.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/messages/WindowMessage.h"

namespace kxp {

// Buttons, icons and default button, the values of the Windows box so that stored flags read
// the same.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_TYPEMASK = 0xF;
constexpr uint32_t MB_ICONERROR = 0x10;  // also "hand" and "stop"
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_ICONMASK = 0xF0;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFMASK = 0xF00;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The answer a box gives when nobody can be asked: its default button.
int DefaultAnswer(uint32_t type);

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual int Show(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                     uint32_t type) = 0;
};

// Not owned; nullptr removes the service.
void InstallMessageBoxService(MessageBoxService* service);

// Shows a box and returns IDOK, IDCANCEL, IDYES or IDNO.
int MessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
               uint32_t type);
// The application-wide box: the caption is the application's title.
int AppMessageBox(const std::u16string& text, uint32_t type);
void SetAppTitle(const std::u16string& title);
std::u16string AppTitle();

// Tests: records every box and answers from a script (then with the box's default answer).
class RecordingMessageBoxes final : public MessageBoxService {
public:
    struct Box {
        WindowHandle owner;
        std::u16string text;
        std::u16string caption;
        uint32_t type = 0;
    };
    RecordingMessageBoxes() { InstallMessageBoxService(this); }
    ~RecordingMessageBoxes() override { InstallMessageBoxService(nullptr); }
    RecordingMessageBoxes(const RecordingMessageBoxes&) = delete;
    RecordingMessageBoxes& operator=(const RecordingMessageBoxes&) = delete;

    int Show(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
             uint32_t type) override;
    void Answer(int answer);  // the next unanswered box gets this
    std::vector<Box> Boxes() const;

private:
    mutable std::mutex m_lock;
    std::deque<int> m_answers;
    std::vector<Box> m_boxes;
};

}  // namespace kxp
