#pragma once
// Small readers of the kernel's block-device view (sysfs and device nodes) that the drive map
// and the mount finder share.
#include <string>
#include <vector>

namespace kxp::sysblock {

// The first line of a file, empty when it cannot be read.
std::string ReadLine(const std::string& path);
std::string Trim(const std::string& s);
// The names in a folder, sorted, without the dot entries.
std::vector<std::string> ListDir(const std::string& path);
// Partitions of a whole disk ("sdc" -> "sdc1", "sdc2", ...), by partition number.
std::vector<std::string> PartitionsOf(const std::string& diskName);
// "8:32" of a block device node, empty when the path is none.
std::string DevNumberOf(const std::string& node);

}  // namespace kxp::sysblock
