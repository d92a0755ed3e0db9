// The consumers a signal lists, collected in its order, for the signal tests to compare.
#pragma once

#include "variant/Signal/Signal.h"

#include <vector>

namespace support {

inline std::vector<gd::Signal::Consumer> Listed(const gd::Signal::Any& signal) {
    std::vector<gd::Signal::Consumer> consumers;
    signal.Consumers()([&](const gd::Signal::Consumer& consumer) {
        consumers.push_back(consumer);
        return true;
    });
    return consumers;
}

} // namespace support
