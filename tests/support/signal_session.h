// The engine session of the engine-signal tests: the library taken through the levels with its
// wrappers linked, this thread as the main thread, and one plain engine Object for the signals.
#pragma once

#include "gdclass/engine_test.h"
#include "internal/linking/linking.h"
#include "variant/Signal/engine.h"

#include <string>
#include <string_view>

namespace support {

class SignalSession : public gdclass_test::EngineTest<> {
protected:
    void SetUp() override {
        StartEngine();
        gd::threadsafe::RecordMainThread();
        object = Construct(U"Object");
    }
    void TearDown() override {
        Destroy(object);
        StopEngine();
    }
    // Start-up's reset forgets the linking hooks; the signals need the linked Signal methods.
    void BeforeLevels() override { gd::linking::Install(); }

    gd::Signal::Any SignalOf(std::string_view name) {
        return gd::Signal::Of(object, gd::String::As<gd::String::Name>(std::string(name)));
    }

    fakeengine::Object* object = nullptr;
};

} // namespace support
