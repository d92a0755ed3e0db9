// Text over an engine value a test makes up, for tests of the wrappers without an engine.
#pragma once

#include "internal/gdextension/values.h"
#include "internal/pointers/pointers.h"
#include "internal/strings/proxy.h"
#include "variant/String/String.h"

#include <cstdint>
#include <type_traits>

namespace support {

// Text over an engine value the test makes up, so no engine is asked for one: it crosses as that
// value. Its slot is ended without a release, as there is no engine to release the value.
template <typename Text, typename Raw>
class MadeUpText {
public:
    explicit MadeUpText(std::uint64_t raw) {
        if constexpr (std::is_same_v<Text, gd::String::Name>) {
            text_ = gd::strings::ViaStringName(Raw{raw});
        } else {
            text_ = gd::strings::ViaString(Raw{raw});
        }
    }
    ~MadeUpText() {
        (void)gd::pointers::End(gd::pointers::Load<gd::strings::StringHandle>(
            gd::pointers::Packed{text_.state.first, text_.state.second}));
    }
    MadeUpText(const MadeUpText&) = delete;
    MadeUpText& operator=(const MadeUpText&) = delete;
    const Text& operator*() const noexcept { return text_; }

private:
    Text text_;
};
using MadeUpName = MadeUpText<gd::String::Name, gd::gdextension::StringName>;
using MadeUpString = MadeUpText<gd::String::Unicode, gd::gdextension::String>;

} // namespace support
