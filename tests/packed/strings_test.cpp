// The packed string array: text-order searches, sorting, binary search and conversions.
#include "array/remote_storage.h"
#include "variant/Packed/strings.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace strings_cases {
namespace {

using array_test::AbortMessage;
using gd::Packed::MakeStrings;
using gd::Packed::Strings;
using Plain = std::vector<std::string>;

gd::String::Unicode T(std::string_view text) {
    return gd::String::FromCopy(text);
}

// A string array over the remote stand-in storage, so the element-wise paths run as well.
Strings Remote(const std::vector<std::string_view>& values) {
    std::vector<gd::String::Unicode> texts;
    for (const std::string_view value : values) {
        texts.push_back(T(value));
    }
    return Strings(array_test::Remote<gd::String::Unicode>(std::move(texts)));
}

using Maker = Strings (*)(const std::vector<std::string_view>&);
const Maker kMakers[] = {&MakeStrings, &Remote};

TEST(PackedStrings, ZeroValue) {
    Strings zero;
    EXPECT_EQ(zero.Len(), 0);
    EXPECT_TRUE(zero.IsEmpty());
    EXPECT_TRUE(zero.Plain().empty());
    EXPECT_FALSE(zero.Bytes().HasStorage());
    EXPECT_EQ(zero.Find(T("a")), -1);
    EXPECT_EQ(zero.FindLast(T("a")), -1);
    EXPECT_EQ(zero.Count(T("a")), 0);
    EXPECT_FALSE(zero.Has(T("a")));
    EXPECT_FALSE(zero.Erase(T("a")));
    zero.Clear();
    zero.Sort();
    EXPECT_FALSE(zero.HasStorage());
    EXPECT_EQ(zero.BinarySearch(T("a"), true), 0);
    EXPECT_EQ(AbortMessage([&] { (void)zero.Index(0); }), "index out of range");
    EXPECT_FALSE(MakeStrings({}).HasStorage());
}

TEST(PackedStrings, PrintsTheTextsBetweenBracketsNeitherQuotedNorEscaped) {
    struct Case {
        std::vector<std::string_view> texts;
        std::string printed;
    };
    const Case cases[] = {
        {{}, "[]"},
        {{""}, "[]"},
        {{"a", "b"}, "[a b]"},
        {{"a b", "\"q\"", "", "\n"}, "[a b \"q\"  \n]"},
    };
    for (Maker make : kMakers) {
        for (const Case& c : cases) {
            EXPECT_EQ(make(c.texts).Print(), c.printed);
        }
    }
}

TEST(PackedStrings, SearchesCompareWholeTexts) {
    for (Maker make : kMakers) {
        const Strings array = make({"abc", "ab", "x", "ab"});
        EXPECT_EQ(array.Find(T("ab")), 1);
        EXPECT_EQ(array.FindLast(T("ab")), 3);
        EXPECT_EQ(array.Count(T("ab")), 2);
        EXPECT_EQ(array.Count(T("a")), 0);
        EXPECT_FALSE(array.Has(T("AB")));
        EXPECT_EQ(array.Find(gd::String::Unicode{}), -1);
    }
}

TEST(PackedStrings, SortByByteOrder) {
    const struct {
        std::vector<std::string_view> start;
        Plain sorted;
    } cases[] = {
        {{"b", "", "ab", "a"}, {"", "a", "ab", "b"}},
        {{"b", "B", "a"}, {"B", "a", "b"}},
        {{"\xC3\xA9", "z", "e"}, {"e", "z", "\xC3\xA9"}},
        {{}, {}},
    };
    for (Maker make : kMakers) {
        for (const auto& c : cases) {
            Strings array = make(c.start);
            array.Sort();
            EXPECT_EQ(array.Plain(), c.sorted);
        }
    }
}

TEST(PackedStrings, BinarySearchBeforeAndAfter) {
    const struct {
        std::string_view value;
        std::int64_t before;
        std::int64_t after;
    } cases[] = {{"b", 1, 3}, {"z", 4, 4}, {"", 0, 0}, {"a", 0, 1}, {"bb", 3, 3}};
    for (Maker make : kMakers) {
        const Strings array = make({"a", "b", "b", "c"});
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.value));
            EXPECT_EQ(array.BinarySearch(T(c.value), true), c.before);
            EXPECT_EQ(array.BinarySearch(T(c.value), false), c.after);
        }
    }
}

TEST(PackedStrings, BytesAreZeroTerminatedTexts) {
    const struct {
        std::vector<std::string_view> texts;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {{"a", "bc"}, {0x61, 0x00, 0x62, 0x63, 0x00}},
        {{"", ""}, {0x00, 0x00}},
        {{"\xC3\xA9"}, {0xC3, 0xA9, 0x00}},
    };
    for (Maker make : kMakers) {
        for (const auto& c : cases) {
            const auto bytes = make(c.texts).Bytes();
            std::vector<std::uint8_t> got;
            for (std::int64_t i = 0; i < bytes.Len(); ++i) {
                got.push_back(bytes.Index(i));
            }
            EXPECT_EQ(got, c.bytes);
        }
    }
}

TEST(PackedStrings, EraseAndEditing) {
    for (Maker make : kMakers) {
        Strings array = make({"x", "y", "x"});
        EXPECT_TRUE(array.Erase(T("x")));
        EXPECT_EQ(array.Plain(), (Plain{"y", "x"}));
        EXPECT_FALSE(array.Erase(T("z")));
        EXPECT_EQ(array.Plain(), (Plain{"y", "x"}));
        const Strings copy = array;
        array.Append(T("w"));
        array.Insert(0, T("v"));
        EXPECT_EQ(copy.Plain(), (Plain{"v", "y", "x", "w"}));
        copy.RemoveAt(-1);
        copy.Reverse();
        EXPECT_EQ(array.Plain(), (Plain{"x", "y", "v"}));
        array.Resize(4);
        EXPECT_EQ(array.Plain(), (Plain{"x", "y", "v", ""}));
        const Strings slice = array.Slice(1, 3);
        slice.Fill(T("q"));
        EXPECT_EQ(array.Plain(), (Plain{"x", "y", "v", ""}));
        EXPECT_EQ(slice.Plain(), (Plain{"q", "q"}));
        array.AppendArray(slice);
        EXPECT_EQ(array.Len(), 6);
        EXPECT_EQ(AbortMessage([&] { array.SetIndex(6, T("o")); }), "index out of range");
        copy.Clear();
        EXPECT_EQ(array.Len(), 0);
    }
}

TEST(PackedStrings, MakeStringsHoldsLibraryText) {
    const Strings array = MakeStrings({"p", "q"});
    EXPECT_EQ(array.Plain(), (Plain{"p", "q"}));
    EXPECT_EQ(array.Index(0).api, &gd::String::LibraryText());
    EXPECT_EQ(MakeStrings({"local", "token=abc"}).Find(T("local")), 0);
}

} // namespace
} // namespace strings_cases
