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
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using gd::gdclass::Describe;

// Fills each frame it is lent with its index on the left and the rate on the right; with
// `overrun` set it then writes one frame past the end.
class Tone : public gd::gdclass::Extension<Tone, gd::AudioStreamPlayback> {
public:
    using Buffer = gd::gdmemory::View<gd::api::AudioFrame, 2, std::int32_t>;

    std::int32_t Mix(Buffer buffer, float rate_scale, std::int32_t frames) {
        lengths.push_back(buffer.Len());
        for (std::int64_t index = 0; index < buffer.Len(); ++index) {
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
