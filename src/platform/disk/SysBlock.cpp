#include "platform/disk/SysBlock.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace kxp::sysblock {

std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> PartitionsOf(const std::string& diskName) {
    std::vector<std::pair<int, std::string>> parts;
    for (const std::string& n : ListDir("/sys/block/" + diskName)) {
        std::string p = ReadLine("/sys/block/" + diskName + "/" + n + "/partition");
        if (!p.empty()) parts.emplace_back(std::atoi(p.c_str()), n);
    }
    std::sort(parts.begin(), parts.end());
    std::vector<std::string> names;
    for (auto& p : parts) names.push_back(p.second);
    return names;
}

std::string DevNumberOf(const std::string& node) {
    struct stat st;
    if (::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
    return std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
}

}  // namespace kxp::sysblock
