// Text handed to the stand-in engine: constant text interned once per start, run-time text and
// off-main-thread text always fresh, and the caches freed at the scene-level exit.
#include "core/variant_ops.h"
#include "internal/cleanup/cleanup.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/exports.h"
#include "internal/pointers/pointers.h"
#include "internal/strings/proxy.h"
#include "internal/strings/strings.h"
#include "internal/threadsafe/threadcheck.h"
#include "support/engine_session.h"
#include "testing.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace gd::String;
using fakeengine::testing::Session;
using gd::strings::InternalString;
using gd::strings::InternalStringName;

class Interning : public testing::Test {
protected:
    void SetUp() override {
        // A failed load ends the set-up here, and the test's body is then skipped.
        ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
        // Interning depends on the calling thread being the recorded main one, so this has to come
        // before a test makes its first handle.
        gd::threadsafe::RecordMainThread();
        // Empties caches an earlier test may have left, since the tests count cache entries from
        // zero.
        gd::cleanup::RunCleanups();
    }
    void TearDown() override {
        // The clean-ups free the cached engine values and ReleaseAll frees the handles made per
        // call. Both must be done before the leak record is read, or values still held on purpose
        // would count as leaks.
        gd::cleanup::RunCleanups();
        gd::pointers::ReleaseAll();
        gd::threadsafe::ForgetMainThread();
        EXPECT_TRUE(session.leaks().empty()) << testing::PrintToString(session.leaks());
        EXPECT_TRUE(session.failures().empty()) << testing::PrintToString(session.failures());
    }

    // Turning constant text into a name keeps it constant: the tests below still find it interned
    // after this step.
    static Name NameOf(const Unicode& text) { return As<Name>(text); }

    Session session;
};

TEST_F(Interning, TheSameLiteralAsksTheEngineOnce) {
    const auto first = InternalStringName(NameOf(From("physics_process"_text)));
    // The two spellings of a literal must meet in one cache entry, so the cache is found by the
    // text and not by how the literal was written.
    const auto second = InternalStringName(NameOf(From(Literal("physics_process"))));
    EXPECT_EQ(first.sentinal, 0u);
    EXPECT_EQ(first.revision, 0u);
    // The first checksum word carries the engine's value, so a cached handle is told apart from an
    // empty one by this field alone.
    EXPECT_NE(first.checksum[0], 0u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(gd::strings::CachedStringNames(), 1u);
    const auto string = InternalString(From("res://level.tscn"_text));
    EXPECT_EQ(string, InternalString(From("res://level.tscn"_text)));
    // Strings and names are counted in separate caches, each with one entry here.
    EXPECT_EQ(gd::strings::CachedStrings(), 1u);
}

TEST_F(Interning, RunTimeTextIsNeverCached) {
    (void)InternalStringName(NameOf(From("ready"_text)));
    // Put together at run time so that the text equals the cached "ready" without being constant.
    // An equal entry in the cache must not be used for it.
    const std::string built = std::string("rea") + "dy";
    const auto fresh = InternalStringName(NameOf(From(built)));
    EXPECT_NE(fresh.revision, 0u);
    const auto again = InternalStringName(NameOf(From(built)));
    // Even the same run-time text gets a new handle at each call, and the cache counts below do
    // not grow.
    EXPECT_NE(again, fresh);
    EXPECT_NE(again.revision, 0u);
    // Appending makes run-time text even from two literals.
    const auto joined = InternalString(Append(From("a"_text), From("b"_text)));
    EXPECT_NE(joined.revision, 0u);
    EXPECT_EQ(gd::strings::CachedStringNames(), 1u);
    EXPECT_EQ(gd::strings::CachedStrings(), 0u);
}

TEST_F(Interning, NothingIsInternedOffTheMainThread) {
    gd::strings::StringNameHandle handle;
    // The literal would be interned on the main thread; the thread alone makes the difference. The
    // join comes before the handle is read, so the two threads never touch it at once.
    std::thread other([&] { handle = InternalStringName(NameOf(From("process"_text))); });
    other.join();
    EXPECT_NE(handle.revision, 0u);
    EXPECT_EQ(gd::strings::CachedStringNames(), 0u);
}

// The text the engine holds behind each kind of handle.
std::string EngineTextOf(const gd::strings::StringHandle& handle) {
    return fakeengine::to_utf8(fakeengine::string_text(handle.checksum.data(), "test"));
}
std::string EngineTextOf(const gd::strings::StringNameHandle& handle) {
    return fakeengine::to_utf8(fakeengine::name_text(handle.checksum.data(), "test"));
}
std::string EngineTextOf(const gd::strings::NodePathHandle& handle) {
    return fakeengine::to_utf8(fakeengine::node_path_text(handle.checksum.data(), "test"));
}

// A character array only looks constant through a const reference: the same bytes, rewritten
// between two calls, must reach the engine as they are now, wherever they lie.
TEST_F(Interning, ReusedWritableBuffersReachTheEngineAsTheyAreNow) {
    // The three buffers lie in different kinds of writable memory, since a test with one of them
    // would not show that the others are recognised as writable too.
    static char inData[6];
    char onStack[6];
    const auto onHeap = std::make_unique<char[]>(6);
    const struct {
        const char* place;
        char* bytes;
    } buffers[] = {{"stack", onStack}, {"static data", inData}, {"heap", onHeap.get()}};
    for (const auto& buffer : buffers) {
        // Gives the buffer the type a five-letter literal has, five characters and the closing
        // zero, so the overloads called below cannot tell the two apart by type.
        const auto& text = *reinterpret_cast<const char(*)[6]>(buffer.bytes);
        // Were the first "Alpha" cached under the buffer's address, the second round would still
        // read "Alpha" where "Bravo" was written. The third round returns to a text already seen,
        // which must not bring an entry into use either.
        for (const char* written : {"Alpha", "Bravo", "Alpha"}) {
            // Six bytes, so the closing zero is copied along with the five letters.
            std::memcpy(buffer.bytes, written, 6);
            EXPECT_EQ(EngineTextOf(InternalString(text)), written) << buffer.place;
            EXPECT_EQ(EngineTextOf(InternalStringName(text)), written) << buffer.place;
            EXPECT_EQ(EngineTextOf(gd::strings::InternalNodePath(text)), written) << buffer.place;
        }
        // A value made from the buffer keeps the text it was made from.
        std::memcpy(buffer.bytes, "Alpha", 6);
        // Both values are made while the buffer says "Alpha" and read after it says "Bravo", so
        // they pass only if they hold a copy of their own.
        const Unicode kept = text;
        const Name keptName = text;
        std::memcpy(buffer.bytes, "Bravo", 6);
        EXPECT_EQ(kept.String(), "Alpha") << buffer.place;
        EXPECT_EQ(keptName.String(), "Alpha") << buffer.place;
    }
    EXPECT_EQ(gd::strings::CachedStrings(), 0u);
    EXPECT_EQ(gd::strings::CachedStringNames(), 0u);
    EXPECT_EQ(gd::strings::CachedNodePaths(), 0u);
    // Three buffers, three writes and three kinds of handle have left 27 uncached handles by now.
    gd::pointers::ReleaseAll();
}

// Literals and constant tables written as character arrays are still interned.
TEST_F(Interning, ConstantCharacterArraysAreInterned) {
    // Rows are eight characters wide, so "crouch" is followed by two zeros. The text must end at
    // the first zero and not at the width of the row.
    static const char table[][8] = {"jump", "crouch"};
    // The first round fills the caches and the second must find the entries, which is why the
    // counts at the end are one per kind and not two.
    for (int round = 0; round < 2; ++round) {
        const auto literal = InternalStringName("physics_process");
        EXPECT_EQ(literal.revision, 0u) << round;
        EXPECT_EQ(EngineTextOf(literal), "physics_process");
        const auto fromTable = InternalString(table[1]);
        EXPECT_EQ(fromTable.revision, 0u) << round;
        EXPECT_EQ(EngineTextOf(fromTable), "crouch");
        const auto path = gd::strings::InternalNodePath("Player/Camera");
        EXPECT_EQ(path.revision, 0u) << round;
        EXPECT_EQ(EngineTextOf(path), "Player/Camera");
    }
    EXPECT_EQ(gd::strings::CachedStringNames(), 1u);
    EXPECT_EQ(gd::strings::CachedStrings(), 1u);
    EXPECT_EQ(gd::strings::CachedNodePaths(), 1u);
}

TEST_F(Interning, CachesAreClearedAtExitAndMadeAnew) {
    (void)InternalStringName(NameOf(From("input"_text)));
    (void)InternalString(From("input"_text));
    EXPECT_EQ(gd::strings::CachedStringNames(), 1u);
    // Stands for the scene-level exit: the cached values are given back and the caches forget
    // them.
    gd::cleanup::RunCleanups();
    EXPECT_EQ(gd::strings::CachedStringNames(), 0u);
    EXPECT_EQ(gd::strings::CachedStrings(), 0u);
    // Read before tear-down on purpose: the clean-ups alone must have returned what the caches
    // held, with no help from ReleaseAll.
    EXPECT_TRUE(session.leaks().empty());
    // A handle kept from before the exit would name a freed engine value, so the same literal has
    // to be asked for again.
    const auto anew = InternalStringName(NameOf(From("input"_text)));
    EXPECT_EQ(anew.sentinal, 0u);
    EXPECT_EQ(gd::strings::CachedStringNames(), 1u);
    // Exactly one clean-up stands after the restart, so those of the earlier round do not pile up
    // with the new one.
    EXPECT_EQ(gd::cleanup::Cleanups().size(), 1u);
}

} // namespace

namespace {

using gd::strings::ViaString;

using support::AbortOf;

// Engine text made the way a wrapped engine String result is.
Unicode Engine(std::string_view text) {
    // The engine decodes the text into a String of its own, and ViaString wraps it as a text value
    // that works through the String proxy. An engine must be loaded by then.
    return ViaString(gd::gdextension::gd_string_decode_utf8(text));
}

using EngineText = Interning;

TEST_F(EngineText, CountsIndexesAndCutsByCharacter) {
    // Six characters but nine bytes in UTF-8, as é takes two and € three, so an operation that
    // counted bytes would fail the checks below.
    const Unicode text = Engine("héllo€");
    // The api pointer tells which proxy serves the value, and so whether a result is still engine
    // text or has become library text.
    EXPECT_EQ(text.api, &gd::strings::TheStringProxy());
    EXPECT_EQ(Length(text), 6);
    EXPECT_EQ(Index(text, 1), 0xE9);
    EXPECT_EQ(Index(text, 5), 0x20AC);
    // The bounds are characters with the end left out: 1 to 3 takes é and the first l.
    EXPECT_EQ(Slice(text, 1, 3).String(), "él");
    EXPECT_EQ(Slice(text, 1, 3).api, &gd::strings::TheStringProxy());
    // Valid indexes are 0 to 5, so 6 is the first that aborts. A slice may end at 6 but not at 7.
    EXPECT_EQ(AbortOf([&] { Index(text, 6); }), "index out of range");
    EXPECT_EQ(AbortOf([&] { Slice(text, 4, 7); }), "slice bounds out of range");
    EXPECT_EQ(text.String(), "héllo€");
}

TEST_F(EngineText, DecodesTheFirstCharacter) {
    const Decoded decoded = gd::strings::TheStringProxy().DecodeRune(Engine("ab"));
    EXPECT_EQ(decoded.rune, 'a');
    EXPECT_EQ(decoded.size, 1);
    EXPECT_EQ(Unicode(decoded.rest).String(), "b");
    const Decoded last = gd::strings::TheStringProxy().DecodeRune(Engine("z"));
    EXPECT_EQ(last.rune, 'z');
    // Once the last character is taken, the rest is empty text with no proxy behind it, so a loop
    // over characters must not call through its api.
    EXPECT_EQ(last.rest.api, nullptr);
    // A size of zero is how empty text says that nothing was decoded.
    EXPECT_EQ(gd::strings::TheStringProxy().DecodeRune(Engine("")).size, 0);
}

TEST_F(EngineText, AppendsLeaveTheReceiverAlone) {
    const Unicode ab = Engine("ab");
    // Append is tried with a character, with library text and with engine text. The receiver is
    // read again afterwards because its engine String must not be changed in place.
    const Unicode abx = Append(ab, U'X');
    EXPECT_EQ(abx.String(), "abX");
    EXPECT_EQ(ab.String(), "ab");
    EXPECT_EQ(Append(ab, std::string_view("cd")).String(), "abcd");
    const Unicode joined = Append(ab, Engine("€"));
    EXPECT_EQ(joined.api, &gd::strings::TheStringProxy());
    EXPECT_EQ(joined.String(), "ab€");
    EXPECT_EQ(ab.String(), "ab");
}

TEST_F(EngineText, OrdersLikeLibraryText) {
    // Chosen so that length, case and characters of one, two and three bytes each decide some
    // pair; "B" sorts before "a" because the order goes by code and not by alphabet.
    const std::vector<std::string> texts{"", "B", "a", "ab", "abc", "é", "z", "€", "Ā"};
    for (const std::string& left : texts) {
        for (const std::string& right : texts) {
            // The library's own comparison sets the expected sign for all 81 pairs, and the engine
            // has to agree with it, also when just the left side is engine text.
            const int expected = Comparison(std::string_view(left), std::string_view(right));
            EXPECT_EQ(Comparison(Engine(left), Engine(right)), expected) << left << " " << right;
            EXPECT_EQ(Comparison(Engine(left), From(right)), expected) << left << " " << right;
        }
    }
}

TEST_F(EngineText, CrossesToTheEngineUnchangedAndStaleAborts) {
    const Unicode text = Engine("kept");
    const auto handle = gd::strings::InternalString(text);
    // Text that is already an engine String crosses under its own handle: no second String is
    // made, and the slot number equals the first half of the value's state.
    EXPECT_EQ(handle, gd::strings::HandleOf(text));
    EXPECT_EQ(handle.sentinal, text.state.first);
    // Ends the handle while the text value still refers to it. Reading the value must then abort
    // with the invalid-reference message and not reach the freed String.
    gd::pointers::ReleaseAll();
    EXPECT_EQ(AbortOf([&] { (void)text.String(); }), gd::pointers::kInvalidReference);
}

// The same text in a StringName and in a NodePath: every operation counts whole characters and
// gives its text results back in the value's own kind.
TEST_F(EngineText, NamesAndNodePathsWorkByCharacterInTheirOwnKind) {
    using gd::String::Text;
    // One row per kind of engine text: how to make a value of it, and the proxy that its results
    // must still carry.
    struct Kind {
        const char* label;
        std::function<Text(std::string_view)> make;
        const gd::String::API* api;
    };
    const Kind kinds[] = {
        {"StringName",
         [](std::string_view text) {
             return Text(gd::strings::ViaStringName(gd::gdextension::gd_string_intern_utf8(text)));
         },
         &gd::strings::TheStringNameProxy()},
        {"NodePath",
         [](std::string_view text) {
             return Text(gd::strings::ViaNodePath(gd::strings::NodePathFromText(text)));
         },
         &gd::strings::TheNodePathProxy()},
    };
    for (const Kind& kind : kinds) {
        // Holds the value as general text, so the same calls run on both kinds and the proxy
        // behind the value decides how they are done.
        const Unicode text(kind.make("héllo€"));
        EXPECT_EQ(text.api, kind.api) << kind.label;
        EXPECT_EQ(Length(text), 6) << kind.label;
        EXPECT_EQ(Index(text, 1), 0xE9) << kind.label;
        EXPECT_EQ(Index(text, 5), 0x20AC) << kind.label;
        EXPECT_EQ(AbortOf([&] { Index(text, 6); }), "index out of range") << kind.label;
        const Unicode cut = Slice(text, 1, 3);
        EXPECT_EQ(cut.String(), "él") << kind.label;
        // A cut or longer text must not fall back to a plain String: the api pointer has to stay
        // that of the kind under test.
        EXPECT_EQ(cut.api, kind.api) << kind.label;
        const Unicode longer = Append(text, U'!');
        EXPECT_EQ(longer.String(), "héllo€!") << kind.label;
        EXPECT_EQ(longer.api, kind.api) << kind.label;
        EXPECT_EQ(text.String(), "héllo€") << kind.label;
        EXPECT_EQ(Append(text, Unicode(kind.make("/x"))).String(), "héllo€/x") << kind.label;
        const Decoded decoded = kind.api->DecodeRune(text);
        EXPECT_EQ(decoded.rune, 'h') << kind.label;
        // What is left after the first character keeps the kind as well, so decoding can go on
        // from it through the same proxy.
        EXPECT_EQ(decoded.rest.api, kind.api) << kind.label;
        EXPECT_EQ(Unicode(decoded.rest).String(), "éllo€") << kind.label;
        // Three pairs, one for each sign: "a" is before é, € is after é, and equal text gives 0.
        EXPECT_EQ(Comparison(Unicode(kind.make("a")), Unicode(kind.make("é"))), -1) << kind.label;
        EXPECT_EQ(Comparison(Unicode(kind.make("€")), Unicode(kind.make("é"))), 1) << kind.label;
        EXPECT_EQ(Comparison(Unicode(kind.make("ab")), Unicode(kind.make("ab"))), 0) << kind.label;
    }
}

// A name is counted, cut and compared by its own builtin methods: no engine String of the whole
// name is made for that, where every other operation works on one.
TEST_F(EngineText, NamesCountCutAndCompareWithoutAStringOfTheWholeName) {
    const auto name = [](std::string_view text) {
        return Unicode(gd::String::Text(
            gd::strings::ViaStringName(gd::gdextension::gd_string_intern_utf8(text))));
    };
    const Unicode text = name("h\xC3\xA9llo");
    const Unicode other = name("hello");
    // Counted on a second run: the first asks the engine for the method, by an interned name.
    const auto made = [&](const std::function<void()>& step) {
        step();
        // The count is taken after the warm-up run, so the difference covers the second run alone.
        // A step therefore runs twice and must bear being repeated.
        const std::size_t before = session.texts_made();
        step();
        return session.texts_made() - before;
    };
    // Zero engine texts made: the five characters are counted on the name itself.
    EXPECT_EQ(made([&] { EXPECT_EQ(Length(text), 5); }), 0u);
    // The other name as a String, which casecmp_to takes.
    EXPECT_EQ(made([&] { EXPECT_EQ(Comparison(text, other), 1); }), 1u);
    // The cut String and the name made from it.
    Unicode cut;
    EXPECT_EQ(made([&] { cut = Slice(text, 1, 3); }), 2u);
    // Read outside the counted step, so that turning the cut name back into text does not add to
    // its count of two.
    EXPECT_EQ(cut.String(), "\xC3\xA9l");
}

TEST_F(EngineText, NodePathsAreInternedLikeTheOtherKinds) {
    using gd::Path::ToNode;
    // Converting a literal to a node path keeps it constant, so the second call finds the entry of
    // the first and the cache holds one path.
    const auto first = gd::strings::InternalNodePath(As<ToNode>(From("Player/Camera"_text)));
    const auto second = gd::strings::InternalNodePath(As<ToNode>(From("Player/Camera"_text)));
    EXPECT_EQ(first.sentinal, 0u);
    EXPECT_NE(first.checksum[0], 0u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(gd::strings::CachedNodePaths(), 1u);

    const std::string built = std::string("Player/") + "Camera";
    const auto fresh = gd::strings::InternalNodePath(As<ToNode>(From(built)));
    EXPECT_NE(fresh.revision, 0u) << "run-time text is never cached";
    EXPECT_EQ(gd::strings::CachedNodePaths(), 1u);
    // Uncached does not mean short-lived: the new handle is still valid after the call that made
    // it.
    EXPECT_FALSE(gd::pointers::Bad(fresh));

    const ToNode engine = gd::strings::ViaNodePath(gd::strings::NodePathFromText("a/b:c"));
    const auto crossed = gd::strings::InternalNodePath(engine);
    // The path's own slot is handed over, so nothing is made or cached for it. The same holds for
    // an engine name below.
    EXPECT_EQ(crossed.sentinal, engine.state.first) << "an engine NodePath crosses as it is";
    EXPECT_EQ(engine.String(), "a/b:c");
    const gd::String::Name name =
        gd::strings::ViaStringName(gd::gdextension::gd_string_intern_utf8("jump"));
    EXPECT_EQ(gd::strings::InternalStringName(name).sentinal, name.state.first);

    // The path cache is emptied by the same clean-ups as the other two.
    gd::cleanup::RunCleanups();
    EXPECT_EQ(gd::strings::CachedNodePaths(), 0u);
}

} // namespace
