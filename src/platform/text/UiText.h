#pragma once
// User texts for code below the windows. Every text a user reads is a string-table entry in the
// UI language; the tables belong to the windows, which install the loader at start-up. Code of
// the storage and engine layers (the speed-test result box, for example) loads its texts here.
// Without a loader every text is empty.
#include <cstdint>
#include <string>

namespace kxp {

using UiTextLoader = std::u16string (*)(uint32_t id);

void SetUiTextLoader(UiTextLoader loader);  // nullptr removes it
std::u16string LoadUiText(uint32_t id);

}  // namespace kxp
