// Health bar arithmetic.
#include "pkg/hpbar/bar.h"

namespace pkg::hpbar {

// The maximum is divided first: 50 of 200 gives 50 / 2 = 25.
float BarValue(float health, float maxHealth) noexcept {
    if (maxHealth == 0) {
        return 0;
    }
    const float hundredth = maxHealth / 100;
    return health / hundredth;
}

} // namespace pkg::hpbar
