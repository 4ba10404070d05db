#include "platform/system/TimeZone.h"

#include <ctime>

namespace kxp {

int StandardBiasMinutes() {
    tzset();
    // timezone holds seconds west of UTC for standard time, the same sign as the bias.
    return static_cast<int>(timezone / 60);
}

}  // namespace kxp
