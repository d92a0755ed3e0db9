// Engine memory and engine reports reaching game overrides through the stand-in: an audio
// playback mixes into the engine's frame buffer through its view, and a logger receives the
// engine's error reports.
#include "classdb/AudioStreamPlayback/AudioStreamPlayback.h"
#include "classdb/Logger/Logger.h"
#include "classdb/OS/OS.h"
#include "classdb/ScriptBacktrace/ScriptBacktrace.h"
#include "core/audio.h"
#include "engine_test.h"
#include "internal/gdmemory/view.h"
#include "variant/Array/engine.h"
#include "variant/Array/objects.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using gd::gdclass::Describe;

// Fills each frame it is lent with its index on the left and the rate on the right, running
// `midway` (once) after the first half; with `overrun` set it then writes one frame past the end.
class Tone : public gd::gdclass::Extension<Tone, gd::AudioStreamPlayback> {
public:
    using Buffer = gd::gdmemory::View<gd::api::AudioFrame, 2, std::int32_t>;

    std::int32_t Mix(Buffer buffer, float rate_scale, std::int32_t frames) {
        lengths.push_back(buffer.Len());
        for (std::int64_t index = 0; index < buffer.Len(); ++index) {
            if (index == buffer.Len() / 2 && midway) {
                std::exchange(midway, nullptr)(*this, buffer);
            }
            buffer.SetIndex(index, {static_cast<float>(index), rate_scale});
        }
        kept = buffer;
        if (overrun) {
            buffer.SetIndex(buffer.Len(), {1, 1});
        }
        return frames;
    }

    static gd::gdclass::ClassDescription describe() {
        return Describe<Tone>("TestTone", "AudioStreamPlayback")
            .Virtual("Mix", &Tone::Mix, gd::AudioStreamPlayback::Virtuals::Mix)
            .Done();
    }

    static inline std::function<void(Tone&, Buffer)> midway;
    static inline bool overrun = false;
    static inline std::vector<std::int64_t> lengths;
    static inline Buffer kept; // a view kept past the callback that lent it
};

struct Report {
    std::string function;
    std::string file;
    std::int32_t line;
    std::string code;
    std::string rationale;
    bool editor_notify;
    std::int32_t error_type;
    std::int64_t backtraces;
    bool in_engine_array; // the engine's Array itself, not a copy
};

class Journal : public gd::gdclass::Extension<Journal, gd::Logger> {
public:
    void LogError(std::string function, std::string file, std::int32_t line, std::string code,
                  std::string rationale, bool editor_notify, std::int32_t error_type,
                  gd::Array::Objects<gd::ScriptBacktrace> script_backtraces) {
        using Storage = gd::Array::ArrayProxy<gd::Array::ObjectElement<gd::ScriptBacktrace>>;
        reports.push_back(
            {function, file, line, code, rationale, editor_notify, error_type,
             script_backtraces.Len(),
             dynamic_cast<const Storage*>(script_backtraces.proxy().get()) != nullptr});
    }

    static gd::gdclass::ClassDescription describe() {
        return Describe<Journal>("TestJournal", "Logger")
            .Virtual("LogError", &Journal::LogError)
            .Done();
    }

    static inline std::vector<Report> reports;
};

class EngineMemory : public gdclass_test::EngineTest<> {
protected:
    void SetUp() override {
        Tone::overrun = false;
        Tone::midway = nullptr;
        Tone::lengths.clear();
        Tone::kept = {};
        Journal::reports.clear();
        StartEngine();
    }
    void TearDown() override {
        Tone::kept = {};
        StopEngine();
    }

    // The engine's error lines, in order: the message, or the description when there is none.
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const fakeengine::LogEntry& entry : session.log()) {
            if (entry.kind == "error") {
                out.push_back(entry.message.empty() ? entry.description : entry.message);
            }
        }
        return out;
    }
};

TEST_F(EngineMemory, MixFillsTheEnginesFramesThroughTheView) {
    ASSERT_TRUE(gd::gdclass::Register(Tone::describe()).ok());
    fakeengine::Object* playback = Construct(U"TestTone");
    ASSERT_NE(playback, nullptr);

    for (const std::int32_t frames : {512, 3, 0}) {
        const fakeengine::MixResult mixed = fakeengine::mix_playback(*playback, 1.5f, frames);
        ASSERT_TRUE(mixed.called);
        EXPECT_EQ(mixed.mixed, frames);
        ASSERT_EQ(mixed.frames.size(), static_cast<std::size_t>(frames));
        for (std::size_t index = 0; index < mixed.frames.size(); ++index) {
            EXPECT_EQ(mixed.frames[index].left, static_cast<float>(index)) << index;
            EXPECT_EQ(mixed.frames[index].right, 1.5f) << index;
        }
    }
    EXPECT_EQ(Tone::lengths, (std::vector<std::int64_t>{512, 3, 0}));
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    fakeengine::object_unreference(playback, "test");
}

TEST_F(EngineMemory, AWritePastTheEndIsRefusedAndTheBufferIsUntouchedBeyondIt) {
    ASSERT_TRUE(gd::gdclass::Register(Tone::describe()).ok());
    fakeengine::Object* playback = Construct(U"TestTone");
    ASSERT_NE(playback, nullptr);
    Tone::overrun = true;

    const fakeengine::MixResult mixed = fakeengine::mix_playback(*playback, 1.0f, 4);
    // The frames inside were written before the refused one; the stand-in's guard frames
    // around the buffer are intact (it fails the test otherwise), and no result was given.
    ASSERT_EQ(mixed.frames.size(), 4u);
    EXPECT_EQ(mixed.frames[3].left, 3.0f);
    EXPECT_EQ(mixed.mixed, 0);
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("out of bounds"), std::string::npos) << errors[0];
    fakeengine::object_unreference(playback, "test");
}

TEST_F(EngineMemory, AViewKeptPastItsCallbackRefusesAccess) {
    ASSERT_TRUE(gd::gdclass::Register(Tone::describe()).ok());
    fakeengine::Object* playback = Construct(U"TestTone");
    ASSERT_NE(playback, nullptr);
    (void)fakeengine::mix_playback(*playback, 1.0f, 2);
    ASSERT_EQ(Tone::kept.Len(), 2);
    try {
        (void)Tone::kept.Index(0);
        ADD_FAILURE() << "a view read after its callback";
    } catch (const gd::Abort& refused) {
        EXPECT_STREQ(refused.what(), "Engine memory-backed array invalidated");
    }
    fakeengine::object_unreference(playback, "test");
}

// The engine may call into the library again while a mix runs, on the mixing thread or any
// other: the mix's buffer stays the mix's until the mix returns. A nested mix's own buffer ends
// with the nested mix; the outer buffer is refused to every other thread.
TEST_F(EngineMemory, CallbacksEndingDuringAMixLeaveItsBufferLent) {
    ASSERT_TRUE(gd::gdclass::Register(Tone::describe()).ok());
    fakeengine::Object* playback = Construct(U"TestTone");
    fakeengine::Object* other = Construct(U"TestTone");
    ASSERT_NE(playback, nullptr);
    ASSERT_NE(other, nullptr);
    const auto refused = [](const Tone::Buffer& view) {
        try {
            (void)view.Index(0);
            return std::string("read");
        } catch (const gd::Abort& abort) {
            return std::string(abort.what());
        }
    };
    const struct {
        const char* label;
        std::function<void(Tone&, Tone::Buffer)> midway;
    } cases[] = {
        {"a property read the engine answers through the library",
         [](Tone& tone, Tone::Buffer) { (void)tone.Super().get("volume"); }},
        {"a nested mix, whose own buffer ends with it",
         [&](Tone&, Tone::Buffer) {
             (void)fakeengine::mix_playback(*other, 2.0f, 2);
             EXPECT_EQ(refused(Tone::kept), "Engine memory-backed array invalidated");
         }},
        {"a mix on another thread, which may not touch this one's buffer",
         [&](Tone&, Tone::Buffer buffer) {
             std::string seen;
             std::thread audio([&] {
                 (void)fakeengine::mix_playback(*other, 2.0f, 2);
                 seen = refused(buffer);
             });
             audio.join();
             EXPECT_EQ(seen, "Engine memory-backed array invalidated");
         }},
    };
    for (const auto& each : cases) {
        Tone::midway = each.midway;
        const fakeengine::MixResult mixed = fakeengine::mix_playback(*playback, 1.5f, 6);
        EXPECT_EQ(mixed.mixed, 6) << each.label;
        ASSERT_EQ(mixed.frames.size(), 6u) << each.label;
        for (std::size_t index = 0; index < mixed.frames.size(); ++index) {
            EXPECT_EQ(mixed.frames[index].left, static_cast<float>(index)) << each.label;
            EXPECT_EQ(mixed.frames[index].right, 1.5f) << each.label;
        }
        EXPECT_EQ(refused(Tone::kept), "Engine memory-backed array invalidated") << each.label;
        EXPECT_TRUE(Errors().empty()) << each.label << ": " << Errors().front();
    }
    fakeengine::object_unreference(other, "test");
    fakeengine::object_unreference(playback, "test");
}

TEST_F(EngineMemory, ARegisteredLoggerReceivesTheEnginesErrorReports) {
    ASSERT_TRUE(gd::gdclass::Register(Journal::describe()).ok());
    fakeengine::Object* logger = Construct(U"TestJournal");
    ASSERT_NE(logger, nullptr);
    const gd::Logger journal(gd::gdreference::LetObject(logger));
    gd::OS::singleton().add_logger(journal);

    // An engine error the game's own call causes: a node added to itself.
    fakeengine::Object* node = Construct(U"Node");
    session.engine().scene->add_child(node, node, true, 0);

    ASSERT_EQ(Journal::reports.size(), 1u);
    const Report& report = Journal::reports[0];
    EXPECT_EQ(report.function, "Node.add_child");
    EXPECT_EQ(report.file, "fakeengine/core/scene.cpp");
    EXPECT_EQ(report.code.rfind("Can't add child '", 0), 0u) << report.code;
    EXPECT_NE(report.code.find("' to itself."), std::string::npos) << report.code;
    EXPECT_EQ(report.rationale, "");
    EXPECT_FALSE(report.editor_notify);
    EXPECT_EQ(report.error_type, 0);
    EXPECT_EQ(report.backtraces, 0);
    EXPECT_TRUE(report.in_engine_array);

    // Removed, it hears nothing more.
    gd::OS::singleton().remove_logger(journal);
    session.engine().scene->add_child(node, node, true, 0);
    EXPECT_EQ(Journal::reports.size(), 1u);
    Destroy(node);
    fakeengine::object_unreference(logger, "test");
}

} // namespace
