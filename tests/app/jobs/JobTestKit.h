#pragma once
// Helpers of the window tests of the jobs and tools: the kxfixture card master made once per
// program, fresh copies per test, and a modal dialog driven from inside its own loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "storage/card/QDiskFileIO.h"
#include "storage/card/QDiskSystem.h"
#include "support/CardFixture.h"
#include "support/DiskTestTools.h"
#include "support/WholeFile.h"

namespace jobtest {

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

// The card address of recording k (from 0), through the card system that has the card open.
inline uint64_t CardAddressOf(int k) {
    const auto entries = QDiskSystem::Instance().GetFileEntries();
    QDiskFileIO io;
    if (QDiskSystem::Instance().OpenEntry(cardlayout::EntryName(entries[k]).c_str(), &io, 'r') != 0)
        return 0;
    const uint64_t a = io.GetDeviceAddress();
    io.Close();
    return a;
}

// Every sector of the image that differs from `before` lies in one of the byte ranges.
inline void ExpectChangesOnlyIn(const disktest::SectorPrint& before, const std::string& image,
                                const std::vector<std::pair<uint64_t, uint64_t>>& allowed) {
    for (uint64_t s : disktest::ChangedSectors(before, disktest::Fingerprint(image))) {
        bool inside = false;
        for (auto [b, e] : allowed) inside |= s * 512 >= b && s * 512 < e;
        EXPECT_TRUE(inside) << "sector " << s << " changed";
    }
}

// The names of the files in the folder with the extension, sorted.
inline std::vector<std::string> Outputs(const std::string& folder, const std::string& ext) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ext) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The video frames ffprobe decodes from the file, -1 when it cannot read it.
inline int VideoFrames(const std::string& file) {
    auto r = disktest::Run(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of csv=p=0 " +
        disktest::Quote(file));
    return r.status == 0 ? std::atoi(r.output.c_str()) : -1;
}

}  // namespace jobtest
