// Signal values across the variant boundary, over the engine-backed signal handles.
#include "internal/convert/convert.h"
#include "variant/Signal/engine.h"

namespace gd::convert {

namespace {

void DestroySignal(const std::uint64_t* payload) noexcept {
    gd::Signal::Handle::Raw raw{payload[0], payload[1]};
    DestroyNative(gd::Type::Signal, raw.data());
}

} // namespace

gd::Signal::Any EngineSignal(const Raw& raw) {
    // The engine hands out a Signal of its own, owned by the new handle and released by the sweep.
    return OwnedSignal(ToNative<gd::Signal::Handle::Raw>(gd::Type::Signal, raw));
}

gd::Signal::Any OwnedSignal(const std::array<std::uint64_t, 2>& native) {
    const gd::Signal::Handle handle = gd::pointers::New<gd::Signal::Handle>(native, &DestroySignal);
    return gd::Signal::FromHandle(handle);
}

Owned Traits<gd::Signal::Any>::Put(const gd::Signal::Any& signal) {
    const gd::Signal::Handle handle = gd::Signal::InternalSignal(signal);
    return FromNative(type, gd::pointers::Get(handle));
}

Result<gd::Signal::Any> Traits<gd::Signal::Any>::Take(const Raw& raw) {
    switch (TypeOf(raw)) {
    case gd::Type::Nil:
        return gd::Signal::Any{};
    case gd::Type::Signal:
        return EngineSignal(raw);
    default:
        return CannotConvert(raw, name);
    }
}

} // namespace gd::convert
