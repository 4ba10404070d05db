#pragma once
// UTF-8 <-> UTF-16 for texts that cross from the system's UTF-16 world into Linux files and
// logs. Malformed input never fails: each bad byte or lone surrogate becomes U+FFFD.
#include <string>
#include <string_view>

namespace kxp {

std::string Utf16ToUtf8(std::u16string_view s);
std::u16string Utf8ToUtf16(std::string_view s);

}  // namespace kxp
