// A stand-in session driven through the interface functions by name, as an extension would see
// it, with the value cells those functions write into.
#pragma once

#include "testing.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace fakeengine::testing {

struct Word {
    alignas(8) unsigned char bytes[8] = {};
};
struct Var {
    alignas(8) unsigned char bytes[24] = {};
};

class InterfaceTest : public ::testing::Test {
protected:
    template <class F>
    F get(const char* name) {
        return session.function<F>(name);
    }
    bool failed_with(std::string_view text) {
        for (const std::string& message : session.failures()) {
            if (message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    Word name(const char* text) {
        Word result;
        get<gd::gdextension::function::string_name_new_with_latin1_chars>(
            "string_name_new_with_latin1_chars")(result.bytes, text, 0);
        return result;
    }

    Session session;
};

} // namespace fakeengine::testing
