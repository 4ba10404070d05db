#pragma once
// Helpers of the window tests of the jobs and tools: the kxfixture card master made once per
// program, fresh copies per test, and a modal dialog driven from inside its own loop.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/DiskTestTools.h"
#include "support/WholeFile.h"

namespace jobtest {

// Makes IMAGE with kxfixture card and the given options; empty text, or why it could not.
inline std::string MakeCard(const std::string& image, const std::string& options) {
    const char* fixture = std::getenv("KXFIXTURE");
    if (!fixture) return "KXFIXTURE is not set";
    auto r =
        disktest::Run(disktest::Quote(fixture) + " card " + disktest::Quote(image) + " " + options);
    return r.status == 0 ? std::string() : "kxfixture card failed: " + r.output;
}

inline bool CopySparse(const std::string& from, const std::string& to) {
    return disktest::Run("cp --sparse=always " + disktest::Quote(from) + " " + disktest::Quote(to))
               .status == 0;
}

// The first tool of the list that is missing, or empty.
inline std::string MissingTool(std::initializer_list<const char*> tools) {
    for (const char* t : tools)
        if (!disktest::HaveTool(t)) return std::string(t) + " is not installed";
    return {};
}

// The card image a test program makes once and copies for each test; skip says why there is
// none.
struct MasterCard {
    std::string skip, path;
    disktest::TempDir* dir = nullptr;
    void Make(std::initializer_list<const char*> tools, const std::string& options) {
        skip = MissingTool(tools);
        if (!skip.empty()) return;
        dir = new disktest::TempDir();
        path = dir->File("master.img");
        skip = MakeCard(path, options);
    }
    void Drop() {
        delete dir;
        dir = nullptr;
    }
};

// Runs act on the modal dialog of type T once it is up (the caller then opens it).
template <class T>
void WhenModal(std::function<void(T*)> act, int tries = 200) {
    QTimer::singleShot(10, [act, tries] {
        if (T* dlg = qobject_cast<T*>(QApplication::activeModalWidget())) {
            act(dlg);
        } else if (tries > 0) {
            WhenModal<T>(act, tries - 1);
        }
    });
}

}  // namespace jobtest
