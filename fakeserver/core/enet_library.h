// ENet's process-wide set-up, counted, so the stand-in engine and in-process server threads can
// each hold it.
#pragma once

namespace fakeserver {

// Initialises ENet on the first hold; false when ENet refuses.
bool enet_acquire() noexcept;
// Deinitialises ENet when the last hold goes.
void enet_release() noexcept;

// Holds ENet for a scope.
class EnetHold {
public:
    EnetHold() noexcept : held_(enet_acquire()) {}
    ~EnetHold() {
        if (held_) {
            enet_release();
        }
    }
    EnetHold(const EnetHold&) = delete;
    EnetHold& operator=(const EnetHold&) = delete;
    bool held() const noexcept { return held_; }

private:
    bool held_;
};

} // namespace fakeserver
