#include "platform/text/UiText.h"

#include <atomic>

namespace kxp {

namespace {
std::atomic<UiTextLoader> g_loader{nullptr};
}

void SetUiTextLoader(UiTextLoader loader) {
    g_loader.store(loader);
}

std::u16string LoadUiText(uint32_t id) {
    UiTextLoader l = g_loader.load();
    return l ? l(id) : std::u16string();
}

}  // namespace kxp
