#pragma once
// The Qt services of the stand-in layer: message boxes shown on the user-interface thread and the
// primary screen's size. The application installs them once, after QApplication exists.
#include <QMessageBox>
#include <QString>

#include "platform/messages/MessageBox.h"

namespace kxp {

// Message boxes from any thread: a box asked for on another thread is shown on the
// user-interface thread while the asking thread waits for the answer. The user-interface thread
// must therefore never wait for a thread that may ask for a box.
class QtMessageBoxService final : public MessageBoxService {
public:
    int Show(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
             uint32_t type) override;
};

// The buttons, default button and icon of a box of the given type, as the box is set up.
void SetUpMessageBox(QMessageBox& box, uint32_t type);
// The answer (IDOK...) of a pressed standard button.
int AnswerOf(QMessageBox::StandardButton b);

// Installs the message boxes and the screen-size provider. User-interface thread.
void InstallQtPlatformServices();

QString ToQString(const std::u16string& s);
std::u16string FromQString(const QString& s);

}  // namespace kxp
