// Engine values the game code makes for one engine call and destroys after it.
#pragma once

#include "internal/convert/engine.h"
#include "variant/type.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace pkg::nodes {

// One engine variant owned by the library, for the calls that still go through variants (a
// property read answered to the engine, a group call, a class test by name).
class Value {
public:
    Value() noexcept = default;
    // Takes over a variant the caller owned.
    explicit Value(gd::convert::Raw raw) noexcept : raw_(raw) {}
    Value(Value&& other) noexcept : raw_(std::exchange(other.raw_, {})) {}
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            gd::convert::Destroy(raw_);
            raw_ = std::exchange(other.raw_, {});
        }
        return *this;
    }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() { gd::convert::Destroy(raw_); }

    static Value Of(bool value) { return Value(gd::convert::FromNative(gd::Type::Bool, value)); }
    static Value Of(std::int64_t value) {
        return Value(gd::convert::FromNative(gd::Type::Int, value));
    }
    static Value Of(int value) { return Of(static_cast<std::int64_t>(value)); }
    static Value Of(double value) { return Value(gd::convert::FromNative(gd::Type::Float, value)); }
    static Value Of(float value) { return Of(static_cast<double>(value)); }
    static Value Of(std::string_view text) { return String(text); }
    static Value Of(const char* text) { return String(text); }
    static Value Of(const std::string& text) { return String(text); }
    // An engine Color from four single-precision channels.
    static Value Color(float red, float green, float blue, float alpha) {
        struct Channels {
            float red, green, blue, alpha;
        };
        return Value(gd::convert::FromNative(gd::Type::Color, Channels{red, green, blue, alpha}));
    }
    // A copy of a variant someone else owns.
    static Value Copy(const gd::convert::Raw& raw) { return Value(gd::convert::Copy(raw)); }
    static Value String(std::string_view text) {
        return Value(gd::convert::FromText(gd::Type::String, text));
    }
    static Value Name(std::string_view text) {
        return Value(gd::convert::FromText(gd::Type::StringName, text));
    }
    static Value Path(std::string_view text) {
        return Value(gd::convert::FromText(gd::Type::NodePath, text));
    }

    const gd::convert::Raw& raw() const noexcept { return raw_; }
    gd::convert::Raw& raw() noexcept { return raw_; }
    gd::Type type() const { return gd::convert::TypeOf(raw_); }
    // Gives the variant away; this value is Nil afterwards.
    gd::convert::Raw release() noexcept { return std::exchange(raw_, {}); }

    // The whole variant as the wrappers' gd::api::Variant.
    template <typename Layout>
    const Layout& AsVariant() const noexcept {
        static_assert(sizeof(Layout) == sizeof(gd::convert::Raw));
        return *reinterpret_cast<const Layout*>(&raw_);
    }

private:
    gd::convert::Raw raw_{};
};

} // namespace pkg::nodes
