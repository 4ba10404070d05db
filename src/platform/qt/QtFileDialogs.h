#pragma once
// File and folder dialogs of the windows. The application uses Qt's own dialogs; tests install a
// scripted service so that a Browse button answers at once, without a modal loop.
#include <QString>
#include <QWidget>
#include <deque>
#include <mutex>
#include <vector>

namespace kxp {

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // Each returns the chosen path, or an empty text when the user cancelled. filter is in the
    // program's own form: "Files(*.avi)|*.avi||".
    virtual QString OpenFile(QWidget* owner, const QString& title, const QString& filter) = 0;
    virtual QString SaveFile(QWidget* owner, const QString& title, const QString& filter,
                             const QString& name) = 0;
    // The folder picker offers no button to make a new folder.
    virtual QString PickFolder(QWidget* owner, const QString& title, const QString& start) = 0;
};

// Not owned; nullptr goes back to Qt's dialogs.
void InstallFileDialogService(FileDialogService* service);
FileDialogService& FileDialogs();

// "Files(*.avi)|*.avi||" -> "Files(*.avi) (*.avi)": one Qt filter line per pair.
QString QtFilterOf(const QString& filter);

// Tests: answers each dialog from a script (then with "cancelled") and records what was asked.
class ScriptedFileDialogs final : public FileDialogService {
public:
    enum class Kind { Open, Save, Folder };
    struct Asked {
        Kind kind;
        QString title;
        QString filter;
    };
    ScriptedFileDialogs() { InstallFileDialogService(this); }
    ~ScriptedFileDialogs() override { InstallFileDialogService(nullptr); }
    ScriptedFileDialogs(const ScriptedFileDialogs&) = delete;
    ScriptedFileDialogs& operator=(const ScriptedFileDialogs&) = delete;

    void Answer(const QString& path) {  // the next dialog gives this ("" = cancelled)
        std::lock_guard<std::mutex> lock(m_lock);
        m_answers.push_back(path);
    }
    std::vector<Asked> AskedSoFar() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_asked;
    }
    QString OpenFile(QWidget*, const QString& title, const QString& filter) override {
        return Next(Kind::Open, title, filter);
    }
    QString SaveFile(QWidget*, const QString& title, const QString& filter,
                     const QString&) override {
        return Next(Kind::Save, title, filter);
    }
    QString PickFolder(QWidget*, const QString& title, const QString&) override {
        return Next(Kind::Folder, title, {});
    }

private:
    QString Next(Kind kind, const QString& title, const QString& filter) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_asked.push_back({kind, title, filter});
        if (m_answers.empty()) return {};
        QString a = m_answers.front();
        m_answers.pop_front();
        return a;
    }
    mutable std::mutex m_lock;
    std::deque<QString> m_answers;
    std::vector<Asked> m_asked;
};

}  // namespace kxp
