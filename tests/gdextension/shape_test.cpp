// Call shapes and the frame builder: sizes, alignments and argument pointers.
#include "internal/base/abort.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/shape.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace gd::gdextension;

// Checks the packed call shapes and the frame layout derived from them. A shape holds one code per
// four bits: the lowest is the result, the following ones are the arguments, and a zero code ends
// them. Each code stands for a size and an alignment, from which SizeArguments computes a total
// and prepare_callframe computes a pointer per argument. The two have to agree on offsets, so some
// shapes, such as 0x4630, are used for both.
struct SizeCase {
    Shape shape;
    std::size_t arguments;
};

TEST(Shape, SizeArgumentsOfTheDocumentedShapes) {
    // Totals include the padding between arguments but none after the last: 0x510 puts a bool at 0
    // and its next value at 4, giving 12, and fifteen bools give 15.
    const SizeCase cases[] = {
        {0x44, 8},                // one 8-byte argument
        {0x941, 32},              // an 8-byte value, then a Variant at offset 8
        {0x0004, 0},              // first argument nibble 0: no arguments
        {0x0, 0},                 // nothing at all
        {0x410, 16},              // a bool then a 64-bit value at offset 8
        {0x510, 12},              // a bool then an 8-byte value aligned to 4
        {0x4630, 24},             // 4, then 12 at 4, then 8 at 16
        {0xD0, 64},               // a projection
        {0x1111111111111110, 15}, // fifteen bools
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(SizeArguments(c.shape), c.arguments) << std::hex << c.shape;
    }
}

TEST(Shape, InvalidCodesAbortWithTheirMessages) {
    // The bad code stands first, first before a valid one, and third after two valid ones, so the
    // walk must check each argument it reaches.
    const Shape invalid_before_end[] = {0xE0, 0x4F0, 0xE440};
    for (Shape shape : invalid_before_end) {
        try {
            (void)SizeArguments(shape);
            ADD_FAILURE() << "no abort for " << std::hex << shape;
        } catch (const gd::Abort& abort) {
            // The argument walk reports a bad code with the message of SizeResult, not that of
            // Alignment.
            EXPECT_STREQ(abort.what(), "Shape.SizeResult: invalid shape");
        }
    }
    // A code after the ending zero is never read.
    EXPECT_EQ(SizeArguments(0xE040), 8u);
    try {
        (void)SizeResult(0xF);
        ADD_FAILURE();
    } catch (const gd::Abort& abort) {
        EXPECT_STREQ(abort.what(), "Shape.SizeResult: invalid shape");
    }
    try {
        (void)Alignment(0xE);
        ADD_FAILURE();
    } catch (const gd::Abort& abort) {
        EXPECT_STREQ(abort.what(), "Shape.Alignment: invalid shape");
    }
    EXPECT_EQ(SizeResult(0x9), 24u);
    EXPECT_EQ(Alignment(0xA), 4u);
}

struct Vector3Like {
    float x, y, z;
};
struct ColorLike {
    float r, g, b, a;
};
struct VariantLike {
    std::uint64_t words[3];
};
struct Transform3DLike {
    float values[12];
};

// SizeOf answers a shape code, not a number of bytes. Size alone does not decide it: double and
// Vector2 both take 8 bytes, but get 4 and 5, because code 5 is aligned to 4.
TEST(Shape, SizeOfNativeTypes) {
    EXPECT_EQ(SizeOf<bool>(), 1u);
    EXPECT_EQ(SizeOf<std::int32_t>(), 3u);
    EXPECT_EQ(SizeOf<float>(), 3u);
    EXPECT_EQ(SizeOf<std::int64_t>(), 4u);
    EXPECT_EQ(SizeOf<double>(), 4u);
    EXPECT_EQ(SizeOf<void*>(), 4u);
    EXPECT_EQ(SizeOf<Vector2>(), 5u);
    EXPECT_EQ(SizeOf<Vector3Like>(), 6u);
    EXPECT_EQ(SizeOf<PackedArray>(), 7u);
    EXPECT_EQ(SizeOf<ColorLike>(), 8u);
    EXPECT_EQ(SizeOf<VariantLike>(), 9u);
    EXPECT_EQ(SizeOf<Transform3DLike>(), 12u);
}

TEST(Shape, CallErrorTexts) {
    const std::pair<CallErrorType, std::string> cases[] = {
        {1, "Call Invalid Method"},     {2, "Call Invalid Arguments"},
        {3, "Call Too Many Arguments"}, {4, "Call Too Few Arguments"},
        {5, "Call Instance Is Null"},   {6, "Call Method Not Const"},
        {7, "Unknown Call Error"},      {-1, "Unknown Call Error"},
    };
    for (const auto& [type, text] : cases) {
        // The two 9s are there to show that the other fields do not change the text.
        CallError error{type, 9, 9};
        EXPECT_EQ(CallErrorText(error), text);
        const gd::Result<void> result = CallErrorResult(error);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message(), text);
    }
    // Type 0 alone means success, whatever the other fields hold.
    EXPECT_TRUE(CallErrorResult(CallError{0, 3, 4}).ok());
}

// Both pointers must lie in the same frame, since subtracting pointers into different arrays is
// undefined.
std::ptrdiff_t OffsetOf(const void* entry, const void* base) {
    return static_cast<const std::uint8_t*>(entry) - static_cast<const std::uint8_t*>(base);
}

TEST(Frame, PointersFollowTheShape) {
    alignas(8) std::uint8_t frame[256] = {};
    ArgumentPointers pointers;
    // Filling with a non-null marker proves that a null found later was written by the call.
    pointers.fill(reinterpret_cast<const void*>(1));

    // The first argument is the number of codes to skip, here just the result. Codes 3, 6 and 4
    // land at 0, 4 and 16, and the entry after them becomes null.
    EXPECT_EQ(prepare_callframe(1, pointers, 0x4630, frame), 3);
    EXPECT_EQ(OffsetOf(pointers[0], frame), 0);
    EXPECT_EQ(OffsetOf(pointers[1], frame), 4);
    EXPECT_EQ(OffsetOf(pointers[2], frame), 16);
    EXPECT_EQ(pointers[3], nullptr);

    // After 4 bytes, code 4 is moved up to offset 8, whereas code 5 below may start at 4 although
    // it is equally large.
    EXPECT_EQ(prepare_callframe(1, pointers, 0x430, frame), 2);
    EXPECT_EQ(OffsetOf(pointers[1], frame), 8);
    EXPECT_EQ(prepare_callframe(1, pointers, 0x530, frame), 2);
    EXPECT_EQ(OffsetOf(pointers[1], frame), 4);

    pointers.fill(reinterpret_cast<const void*>(1));
    // Code 9 is the result here, so there are no arguments and the null goes into entry 0.
    EXPECT_EQ(prepare_callframe(1, pointers, 0x0009, frame), 0);
    EXPECT_EQ(pointers[0], nullptr);
}

TEST(Frame, FullShapesFillEveryEntryWithoutATerminator) {
    alignas(8) std::uint8_t frame[256] = {};
    ArgumentPointers pointers;
    pointers.fill(reinterpret_cast<const void*>(1));
    const Shape all = 0x3333333333333330;
    EXPECT_EQ(prepare_callframe(1, pointers, all, frame), 15);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(OffsetOf(pointers[i], frame), 4 * i);
    }
    // With all fifteen codes used no null is written, so a reader has to rely on the returned
    // count.
    EXPECT_EQ(pointers[15], reinterpret_cast<const void*>(1));

    pointers.fill(reinterpret_cast<const void*>(1));
    // Skipping two codes drops the first argument as well. The frame then begins with the second
    // one, at offset 0, and 14 entries are filled.
    EXPECT_EQ(prepare_callframe(2, pointers, all, frame), 14);
    EXPECT_EQ(OffsetOf(pointers[0], frame), 0);
    EXPECT_EQ(pointers[14], reinterpret_cast<const void*>(1));
}

TEST(Frame, InvalidCodeAborts) {
    alignas(8) std::uint8_t frame[64] = {};
    ArgumentPointers pointers;
    // The bad code comes first and a valid one follows, so the builder has to stop at it and not
    // pass over it.
    EXPECT_THROW(prepare_callframe(1, pointers, 0x3E0, frame), gd::Abort);
}

} // namespace
