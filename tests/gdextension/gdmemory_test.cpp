// Engine memory views: byte copies both ways, the typed view's bounds, lifetime and refusals.
#include "internal/base/abort.h"
#include "internal/gdmemory/lending.h"
#include "internal/gdmemory/view.h"
#include "loaded.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace gd::gdextension;
using gd::gdmemory::AudioFrame;

using stub::AbortText;

// A guard byte on each side of the target shows a write that runs over, and comparing the bytes
// shows one that falls short. Lengths 0 to 20 include counts that don't divide evenly into 2, 4 or
// 8, where a copy moving several bytes at a time would go wrong.
TEST(GdMemory, CopyIntoEngineWritesEveryLengthExactly) {
    for (std::size_t count = 0; count <= 20; ++count) {
        std::vector<std::uint8_t> source(count);
        for (std::size_t i = 0; i < count; ++i) {
            source[i] = static_cast<std::uint8_t>(i + 1);
        }
        // For a count of 3 this is five bytes, with the copy landing on the middle three. Source
        // values run from 1 to 20 and never equal 0xEE, so an overrun can't pass for an untouched
        // guard.
        std::vector<std::uint8_t> engine_memory(count + 2, 0xEE);
        const auto destination = reinterpret_cast<std::uintptr_t>(engine_memory.data() + 1);
        EXPECT_EQ(gd::gdmemory::CopyIntoEngine(count, source.data(), destination), destination);
        EXPECT_EQ(engine_memory.front(), 0xEE) << count;
        EXPECT_EQ(engine_memory.back(), 0xEE) << count;
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(engine_memory[i + 1], source[i]) << count;
        }
    }
    // Address 0 is refused by an abort before anything is written.
    EXPECT_EQ(AbortText([] { gd::gdmemory::CopyIntoEngine(4, "abcd", 0); }),
              "nil pointer dereference");
}

TEST(GdMemory, CopyBufferToLibraryReadsThenReleasesTheBlock) {
    stub::Reset();
    Initialization initialization{};
    // This suite doesn't use the Loaded fixture, so the test loads the library itself before it
    // asks for engine memory.
    ASSERT_EQ(stub::Load(&initialization), 1);
    for (std::size_t count : {0u, 1u, 2u, 3u, 7u, 8u, 13u}) {
        // The block is never freed here: CopyBufferToLibrary takes it over and must release it,
        // even when the count is 0.
        auto* block = static_cast<std::uint8_t*>(gd_memory_malloc(static_cast<Int>(count)));
        for (std::size_t i = 0; i < count; ++i) {
            block[i] = static_cast<std::uint8_t>(0x40 + i);
        }
        std::vector<std::uint8_t> buffer(count);
        gd::gdmemory::CopyBufferToLibrary(reinterpret_cast<std::uintptr_t>(block), buffer);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(buffer[i], 0x40 + i) << count;
        }
    }
    // Checked once after all the counts, so a block left over from any one of them fails the test.
    EXPECT_TRUE(stub::state().live_blocks.empty());
    std::uint8_t byte = 0;
    EXPECT_EQ(AbortText([&] { gd::gdmemory::CopyBufferToLibrary(0, std::span(&byte, 1)); }),
              "nil pointer dereference");
    stub::Reset();
}

// No Lending is open in this test, and the view still works: a view taken outside a callback isn't
// tied to the end of one.
TEST(GdMemory, ViewOverFramesChecksIndexesAndWritesThrough) {
    std::vector<AudioFrame> frames(512, AudioFrame{0, 0});
    auto view = gd::gdmemory::ArrayContains<AudioFrame>(
        reinterpret_cast<std::uintptr_t>(frames.data()), 512);
    EXPECT_EQ(view.Len(), 512);
    // 511 is the last valid index of 512 frames, and the value must appear in the vector itself,
    // since the view holds no copy.
    view.SetIndex(511, AudioFrame{0.5f, -0.5f});
    EXPECT_EQ(frames[511].Left, 0.5f);
    EXPECT_EQ(frames[511].Right, -0.5f);
    frames[3] = AudioFrame{1.25f, 2.5f};
    EXPECT_EQ(view.Index(3).Right, 2.5f);
    // 512 is the first index past the end. Indexes are signed, so -1 needs refusing as well, on
    // reads as on writes.
    EXPECT_EQ(AbortText([&] { (void)view.Index(512); }), "out of bounds");
    EXPECT_EQ(AbortText([&] { (void)view.Index(-1); }), "out of bounds");
    EXPECT_EQ(AbortText([&] { view.SetIndex(512, AudioFrame{}); }), "out of bounds");
    // The length is fixed by whoever owns the memory, so even shrinking from 512 to 4 is refused.
    EXPECT_EQ(AbortText([&] { view.Resize(4); }),
              "gdmemory: cannot resize engine.Pointer backed array");
    // A negative length is refused when the view is made, not at its first use.
    EXPECT_THROW(gd::gdmemory::ArrayContains<AudioFrame>(0, -1), gd::Abort);
}

// A view is the callback's that took it: refused on other threads while that callback runs,
// kept through callbacks nested in it, and refused everywhere once it has returned.
TEST(GdMemory, AViewLastsAsLongAsItsCallbackOnItsThread) {
    AudioFrame frame{1, 2};
    const auto address = reinterpret_cast<std::uintptr_t>(&frame);
    // Both views are declared outside the blocks so that they outlive the Lending they were taken
    // under and can be tried after it ends.
    gd::Array::Contains<AudioFrame> view;
    gd::Array::Contains<AudioFrame> nestedView;
    {
        const gd::gdmemory::Lending callback;
        view = gd::gdmemory::ArrayContains<AudioFrame>(address, 1);
        {
            const gd::gdmemory::Lending nested;
            nestedView = gd::gdmemory::ArrayContains<AudioFrame>(address, 1);
            EXPECT_EQ(view.Index(0).Left, 1.0f);
        }
        EXPECT_EQ(view.Index(0).Left, 1.0f) << "a nested callback's end leaves it lent";
        // The address is the same and the outer callback is still running, yet this view is
        // refused: its life follows the Lending it was taken under, not the memory it points at.
        EXPECT_EQ(AbortText([&] { (void)nestedView.Index(0); }),
                  "Engine memory-backed array invalidated");
        std::string elsewhere;
        std::thread other([&] {
            // The other thread opens a Lending of its own, so the refusal comes from the view
            // belonging to another callback and not from this thread having none.
            const gd::gdmemory::Lending otherCallback;
            elsewhere = AbortText([&] { (void)view.Index(0); });
        });
        other.join();
        // The result is compared after the join, so the string is no longer being written when it
        // is read.
        EXPECT_EQ(elsewhere, "Engine memory-backed array invalidated");
        view.SetIndex(0, AudioFrame{3, 4});
    }
    EXPECT_EQ(frame.Left, 3.0f);
    EXPECT_EQ(AbortText([&] { (void)view.Index(0); }), "Engine memory-backed array invalidated");
    EXPECT_EQ(AbortText([&] { view.SetIndex(0, AudioFrame{}); }),
              "Engine memory-backed array invalidated");
    // The refused SetIndex would have written zeros; 4 is still there from the write made while
    // the callback ran.
    EXPECT_EQ(frame.Right, 4.0f);
}

} // namespace
