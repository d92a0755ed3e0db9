// Arrays whose elements are byte arrays or string arrays: elements share their own storage, keep
// their byte order while local, and cross the untyped face only in their exact form.
#include "objects/fixture.h"
#include "typed_arrays/engine_list.h"
#include "variant/Packed/bytes.h"
#include "variant/Packed/strings.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using gd::Array::Contains;
using gd::Packed::Bytes;
using gd::Packed::Strings;

TEST(PackedElements, GrowthGivesEmptyElementsWithoutStorage) {
    Contains<Strings> texts;
    texts.Resize(2);
    Contains<Bytes> bytes;
    bytes.Resize(2);
    // Slots made by growth must behave as usable empty values. The byte order is compared by
    // address, so a byte array without storage still refers to the one shared little-endian order.
    for (std::int64_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(texts.Index(i).HasStorage());
        EXPECT_EQ(texts.Index(i).Len(), 0);
        EXPECT_FALSE(bytes.Index(i).HasStorage());
        EXPECT_EQ(&bytes.Index(i).ByteOrder(), &gd::Packed::LittleEndian());
    }
}

TEST(PackedElements, AStoredElementSharesItsBytesWithTheCallersValue) {
    Bytes kept = gd::Packed::BytesFrom({1, 2, 3});
    Contains<Bytes> array;
    // Appending the same value twice gives two elements over one storage, so `kept` and both
    // positions see each other's changes.
    array.Append(kept);
    array.Append(kept);
    kept.SetIndex(0, 9);
    EXPECT_EQ(array.Index(0).Index(0), 9);
    // Reading an element out also gives a share: appending to `read` lengthens `kept` from 3 to 4.
    Bytes read = array.Index(1);
    read.Append(4);
    EXPECT_EQ(kept.Len(), 4) << "the element is a copy, not the same byte array";

    // Dropping the element lets go of the storage, and the slot that grows back is empty.
    array.Resize(1);
    array.Resize(2);
    EXPECT_FALSE(array.Index(1).HasStorage());
}

TEST(PackedElements, LocalElementsKeepTheirByteOrderAndMark) {
    // Read in big-endian order these bytes give 0x1234. Had the element fallen back to the default
    // little-endian order, the result would be 0x3412.
    Bytes big = gd::Packed::BytesFrom({0x12, 0x34});
    big.SetByteOrder(gd::Packed::BigEndian());
    big.MakeReadOnly();
    Contains<Bytes> array = gd::Array::New<Bytes>({big});
    const Bytes back = array.Index(0);
    EXPECT_EQ(back.DecodeUint16(0), 0x1234);
    EXPECT_TRUE(back.IsReadOnly());
    // Taking the element into a non-const variable does not lift the read-only mark, which belongs
    // to the array value and travels with it.
    Bytes writable = array.Index(0);
    EXPECT_EQ(AbortOf([&] { writable.SetIndex(0, 0); }), "array is read-only");
}

TEST(PackedElements, UntypedFaceGivesThePackedTypeAndTakesOnlyTheExactForm) {
    Contains<Strings> array = gd::Array::New<Strings>({gd::Packed::MakeStrings({"a", "b"})});
    Contains<gd::Any> untyped = array.Any();
    const gd::Any element = untyped.Index(0);
    EXPECT_EQ(element.HeldName(), "Packed.Strings");
    EXPECT_EQ(element.Type(), gd::Type::PackedStringArray);

    // A plain vector of strings also reports the type PackedStringArray, so the type number is not
    // enough: the held type must be Packed.Strings itself.
    const std::string refused = AbortOf([&] {
        untyped.SetIndex(0, gd::Any::New(std::vector<std::string>{"plain", "list"}));
    });
    EXPECT_NE(refused.find("array element type mismatch"), std::string::npos) << refused;
    EXPECT_EQ(array.Index(0).Plain(), (std::vector<std::string>{"a", "b"}));

    Contains<Strings> view;
    // The view attaches through the untyped face to the original array's storage, so its write
    // replaces the element that `array` reads.
    view.SetAny(untyped);
    view.SetIndex(0, gd::Packed::MakeStrings({"c"}));
    EXPECT_EQ(array.Index(0).Plain(), std::vector<std::string>{"c"});
}

using PackedElementViews = ObjectTest;

TEST_F(PackedElementViews, AnEngineStringIsNotReadAsAnEmptyByteArray) {
    auto list = std::make_shared<typed_test::EngineList>();
    // The slot is filled directly with a String variant. Reading it as bytes must abort, since an
    // empty result would hide the wrong type.
    list->slots.push_back(gd::convert::NewVariant(std::string("not bytes")));
    Contains<Bytes> view;
    view.SetAny(Contains<gd::Any>({}, list));
    const std::string message = AbortOf([&] { (void)view.Index(0); });
    EXPECT_NE(message.find("not Packed.Bytes"), std::string::npos) << message;
}

} // namespace
