// The arithmetic of the health bar: its value and when its sprite shows.
#pragma once

namespace pkg::hpbar {

// The bar's value, `health` as a percentage of `maxHealth`, in single precision. A maximum of 0
// has no percentage: the bar reads 0 instead of an infinity or NaN.
float BarValue(float health, float maxHealth) noexcept;

// Whether an update hides the whole bar: exactly 0 health (NaN is not 0).
constexpr bool HidesBar(float health) noexcept {
    return health == 0;
}

// The sprite's visibility after one physics frame: shown exactly while the timer runs.
constexpr bool SpriteVisible(bool visible, double time_left) noexcept {
    const float left = static_cast<float>(time_left);
    if (visible && left <= 0) {
        visible = false;
    }
    if (!visible && left > 0) {
        visible = true;
    }
    return visible;
}

// Whether the bar has nothing left to do after a frame's pass: the sprite hidden and the timer
// stopped, so no later frame changes anything until an update restarts the timer.
constexpr bool BarIdle(bool visible, double time_left) noexcept {
    return !visible && !(static_cast<float>(time_left) > 0);
}

} // namespace pkg::hpbar
