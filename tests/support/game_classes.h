// Two stand-in game classes behind engine objects, and the registration look-up the casts and
// conversions consult, pointed at one instance for as long as a test holds it.
#pragma once

#include "internal/gdreference/gdreference.h"
#include "internal/variant.h"

#include <string_view>

namespace support {

struct Tower {
    static constexpr std::string_view class_name = "Tower";
    gd::gdreference::Object self;
    gd::gdreference::Object AsObject() const { return self; }
};
struct Turret {
    static constexpr std::string_view class_name = "Turret";
    gd::gdreference::Object self;
    gd::gdreference::Object AsObject() const { return self; }
};

// Makes `tower` the library instance behind the engine object `object` while it lives; the
// look-up is taken away again at its end.
class RegisteredTower {
public:
    RegisteredTower(Tower& tower, void* object) noexcept {
        tower_ = &tower;
        object_ = object;
        gd::internal::ExtensionInstanceLookup = &Find;
    }
    ~RegisteredTower() {
        Forget();
        gd::internal::ExtensionInstanceLookup = nullptr;
    }
    RegisteredTower(const RegisteredTower&) = delete;
    RegisteredTower& operator=(const RegisteredTower&) = delete;

    // The object is no instance of the library's any more, as when its instance was freed.
    void Forget() noexcept {
        tower_ = nullptr;
        object_ = nullptr;
    }

private:
    static gd::internal::ExtensionInstance Find(void* object) {
        if (object != nullptr && object == object_) {
            return {tower_, Tower::class_name};
        }
        return {};
    }

    static inline Tower* tower_ = nullptr;
    static inline void* object_ = nullptr;
};

} // namespace support
