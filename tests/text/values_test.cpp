// Text values: library text, conversions between kinds, joining, comparing, and node paths.
#include "support/engine_session.h"
#include "variant/Path/Path.h"
#include "variant/String/String.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace gd::String;
using gd::Path::ToNode;

using support::AbortOf;

// Text held as whole code points, standing in for the engine's 32-bit characters.
class CodePoints final : public API {
public:
    // Builds a Text whose data points straight at the shared string, while keep holds the owner,
    // so the pointer stays valid for as long as a copy of the value lives. The first state word is
    // the length in code points, not bytes.
    static Text Make(std::u32string text) {
        auto owner = std::make_shared<const std::u32string>(std::move(text));
        Text value;
        value.api = &Instance();
        value.data = owner.get();
        value.state.first = owner->size();
        value.state.second = 1;
        value.keep = owner;
        return value;
    }
    // The address of this one object is the identity of the kind: the tests tell engine text from
    // library text by comparing api with it.
    static const CodePoints& Instance() {
        static const CodePoints instance;
        return instance;
    }
    // The cast is unchecked, so the text must have been built by Make. Library text points at
    // bytes, and reading those as a u32string would be undefined behaviour.
    static const std::u32string& Of(const Text& text) {
        return *static_cast<const std::u32string*>(text.data);
    }
    Text AppendOther(const Text& self, const Text& other) const override {
        return Make(Of(self) + Of(other));
    }
    Text AppendRune(const Text& self, Rune rune) const override {
        return Make(Of(self) + static_cast<char32_t>(rune));
    }
    // Decodes UTF-8 and adds one element per character, so the three bytes of "€" lengthen the
    // text by one. The loop moves on by the size DecodeUtf8 reports, so it needs a size above zero
    // to end.
    Text AppendString(const Text& self, std::string_view text) const override {
        std::u32string out = Of(self);
        std::size_t position = 0;
        while (position < text.size()) {
            std::size_t size = 0;
            out += static_cast<char32_t>(DecodeUtf8(text.substr(position), size));
            position += size;
        }
        return Make(out);
    }
    // Elements are unsigned 32-bit values, so this is code point order. The standard defines only
    // the sign of the result, not its magnitude.
    int CompareOther(const Text& self, const Text& other) const override {
        return Of(self).compare(Of(other));
    }
    // The size counts elements, so it is 1 even for characters that take several bytes in UTF-8.
    // The rest after a single character is an empty text that still has an api, unlike the rest of
    // library text, which drops it.
    Decoded DecodeRune(const Text& self) const override {
        if (Of(self).empty()) {
            return Decoded{};
        }
        return Decoded{static_cast<Rune>(Of(self)[0]), 1, Make(Of(self).substr(1))};
    }
    // Fails with the same message as library text, so a caller sees one behaviour for both kinds.
    Rune Index(const Text& self, std::int64_t position) const override {
        if (position < 0 || static_cast<std::size_t>(position) >= Of(self).size()) {
            gd::Fail("index out of range");
        }
        return static_cast<Rune>(Of(self)[static_cast<std::size_t>(position)]);
    }
    std::int64_t Len(const Text& self) const override {
        return static_cast<std::int64_t>(Of(self).size());
    }
    // Expects 0 <= start <= end <= Len and does not check it here. The second argument of substr
    // is a count, so 1 to 3 of "abcd" takes two characters from position 1 and gives "bc".
    Text Slice(const Text& self, std::int64_t start, std::int64_t end) const override {
        return Make(Of(self).substr(static_cast<std::size_t>(start),
                                    static_cast<std::size_t>(end - start)));
    }
    // Encodes back to UTF-8, so the byte length can exceed Len: "€uro" has four characters and
    // gives six bytes.
    std::string String(const Text& self) const override {
        std::string out;
        for (char32_t character : Of(self)) {
            AppendUtf8(out, static_cast<Rune>(character));
        }
        return out;
    }
};

TEST(TextValues, EmptyValues) {
    EXPECT_EQ(Length(Unicode{}), 0);
    EXPECT_EQ(Unicode{}.String(), "");
    EXPECT_EQ(New().api, nullptr);
    // An empty range at 0 is valid on a text without content, while reaching one past it aborts.
    EXPECT_EQ(Slice(Unicode{}, 0, 0).String(), "");
    EXPECT_EQ(AbortOf([] { Slice(Unicode{}, 0, 1); }), "slice bounds out of range");
    EXPECT_EQ(AbortOf([] { Index(Unicode{}, 0); }), "index out of range");
}

TEST(TextValues, LiteralsAreWrappedWithoutCopy) {
    constexpr Literal hello("hello");
    const Unicode text = From(hello);
    // A literal lives as long as the program, so its bytes are used in place and keep stays null:
    // there is nothing to own.
    EXPECT_EQ(text.data, hello.view().data());
    EXPECT_EQ(text.keep, nullptr);
    const Unicode suffixed = From("tower"_text);
    EXPECT_EQ(suffixed.String(), "tower");
    const std::string runtime = "run-time";
    const Unicode copied = From(runtime);
    // A runtime string can change or end before the text does, so its bytes must be copied.
    EXPECT_NE(copied.data, runtime.data());
    EXPECT_EQ(copied.String(), runtime);
}

TEST(TextValues, NameKeepsStateAndImplementation) {
    const Text engine = CodePoints::Make(U"abc");
    Name name;
    // Assigns just the Text part of the name, which lets it carry engine text without a
    // conversion.
    static_cast<Text&>(name) = engine;
    const Unicode unicode = From(name);
    // Changing kind between Name and Unicode must pass api, data and state through untouched. Only
    // the conversion to std::string below goes through the characters.
    EXPECT_EQ(unicode.api, name.api);
    EXPECT_EQ(unicode.state, name.state);
    const Name back = As<Name>(unicode);
    EXPECT_EQ(back.api, name.api);
    EXPECT_EQ(back.data, name.data);
    EXPECT_EQ(As<std::string>(unicode), "abc");
}

TEST(TextValues, Appending) {
    const Unicode tower = From(std::string("tower"));
    // Appending nothing gives back the same buffer, and appending to an empty value further down
    // shares the right-hand one, so neither copies.
    EXPECT_EQ(Append(tower, Unicode{}).data, tower.data);
    EXPECT_EQ(Append(tower, U'é').String(), "toweré");
    EXPECT_EQ(Append(tower, std::string_view("s")).String(), "towers");
    const Unicode shared = Append(Unicode{}, tower);
    EXPECT_EQ(shared.api, &LibraryText());
    EXPECT_EQ(shared.data, tower.data);
    EXPECT_EQ(Append(std::string("ab"), std::string("cd")), "abcd");
    // Library text appended to engine text stays engine text; two engine texts join there.
    const Text engine = CodePoints::Make(U"x");
    const Unicode joined = Append(Unicode(engine), std::string_view("yz"));
    EXPECT_EQ(joined.api, &CodePoints::Instance());
    EXPECT_EQ(joined.String(), "xyz");
    EXPECT_EQ(Append(Unicode(engine), Unicode(engine)).api, &CodePoints::Instance());
}

// The expected value is compared exactly, so Comparison must return -1, 0 or 1 and not merely the
// right sign.
struct Order {
    std::string_view a;
    std::string_view b;
    int expected;
};

class Comparisons : public testing::TestWithParam<Order> {};
// Runs each row in five forms: plain views, library text, engine text, and the two mixed pairs.
TEST_P(Comparisons, OrderByCodePoint) {
    const Order& order = GetParam();
    EXPECT_EQ(Comparison(order.a, order.b), order.expected);
    const Unicode a = From(order.a);
    const Unicode b = From(order.b);
    EXPECT_EQ(Comparison(a, b), order.expected);
    // The same texts held as code points order alike, alone and against library text.
    const auto points = [](std::string_view text) {
        // The row holds UTF-8 bytes, so they are decoded by AppendString; widening them byte by
        // byte would turn "é" into two characters.
        return Unicode(CodePoints::Instance().AppendString(CodePoints::Make(U""), text));
    };
    EXPECT_EQ(Comparison(points(order.a), points(order.b)), order.expected);
    EXPECT_EQ(Comparison(points(order.a), b), order.expected);
    EXPECT_EQ(Comparison(a, points(order.b)), order.expected);
}
// The rows with non-ASCII text catch faulty shortcuts. "é" starts with byte 0xC3, which a signed
// char comparison would put before "z". "ÿ" is 0xFF and "Ā" is 0x100, so comparing low bytes alone
// would reverse them. "B" before "a" shows that case is not folded.
INSTANTIATE_TEST_SUITE_P(Table, Comparisons,
                         testing::Values(Order{"", "", 0}, Order{"", "a", -1}, Order{"a", "", 1},
                                         Order{"abc", "abd", -1}, Order{"ab", "abc", -1},
                                         Order{"abc", "ab", 1}, Order{"B", "a", -1},
                                         Order{"same", "same", 0}, Order{"é", "z", 1},
                                         Order{"€", "é", 1}, Order{"ÿ", "Ā", -1}));

TEST(TextValues, EngineTextIndexesWholeCharacters) {
    const Unicode euro = Unicode(CodePoints::Make(U"€uro"));
    EXPECT_EQ(Index(euro, 0), 0x20AC);
    // Library text is indexed by byte, so position 0 of "é" is 0xC3, the first of its two bytes,
    // and not the character 0xE9.
    EXPECT_EQ(Index(From(std::string("é")), 0), 0xC3);
}

TEST(TextValues, HasPrefix) {
    EXPECT_TRUE(HasPrefix(std::string_view("NewTower"), std::string_view("New")));
    EXPECT_FALSE(HasPrefix(std::string_view("newTower"), std::string_view("New")));
    EXPECT_TRUE(HasPrefix(std::string_view("anything"), std::string_view("")));
    // A prefix longer than the text must give false and not an out-of-range slice.
    EXPECT_FALSE(HasPrefix(std::string_view("Ne"), std::string_view("New")));
}

TEST(TextValues, NewPrintsArguments) {
    // A space goes between two neighbouring arguments only when neither is a string: 1 and 2 are
    // parted, while "x" touches both 2 and 3.5.
    EXPECT_EQ(New("level", 3).String(), "level3");
    EXPECT_EQ(New(1, 2, "x", 3.5).String(), "1 2x3.5");
    EXPECT_EQ(New(true, false).String(), "true false");
}

TEST(LibraryText, SlicesShareAndCheckBounds) {
    const Unicode abc = From(std::string("abc"));
    const Unicode empty = Slice(abc, 2, 2);
    // An empty slice of a text with content keeps its implementation, unlike a default value,
    // whose api is null.
    EXPECT_NE(empty.api, nullptr);
    EXPECT_EQ(Length(empty), 0);
    // Slices point into the parent's bytes, here one past its start, instead of copying them.
    EXPECT_EQ(Slice(abc, 1, 3).data, static_cast<const char*>(abc.data) + 1);
    EXPECT_EQ(AbortOf([&] { Slice(abc, 2, 1); }), "slice bounds out of range");
    EXPECT_EQ(AbortOf([&] { Slice(abc, 0, 4); }), "slice bounds out of range");
    EXPECT_EQ(AbortOf([&] { Index(abc, 3); }), "index out of range");
    EXPECT_EQ(AbortOf([&] { Index(abc, -1); }), "index out of range");
}

// Expected outcome of decoding the first character: the rune, the number of bytes it took, and
// what is left.
struct DecodeCase {
    std::string bytes;
    Rune rune;
    std::int64_t size;
    std::string rest;
};

class Decoding : public testing::TestWithParam<DecodeCase> {};
TEST_P(Decoding, FirstCharacter) {
    const Unicode text = From(GetParam().bytes);
    // Calls the implementation directly, so the raw result is seen, including the null api of an
    // empty rest.
    const Decoded decoded = LibraryText().DecodeRune(text);
    EXPECT_EQ(decoded.rune, GetParam().rune);
    EXPECT_EQ(decoded.size, GetParam().size);
    EXPECT_EQ(Unicode(decoded.rest).String(), GetParam().rest);
    if (GetParam().rest.empty()) {
        EXPECT_EQ(decoded.rest.api, nullptr);
    }
}
// The two bytes C3 A9 combine to 0xE9. A cut-off sequence, an encoded surrogate (ED A0 80) and an
// overlong form (C0 AF) give the replacement rune with size 0 and no rest. A correctly encoded
// U+FFFD gives the same result, so this method cannot tell it from bad input.
INSTANTIATE_TEST_SUITE_P(Table, Decoding,
                         testing::Values(DecodeCase{"\xC3\xA9", 0xE9, 2, ""},
                                         DecodeCase{"\xC3", ReplacementRune, 0, ""},
                                         DecodeCase{"\xEF\xBF\xBD", ReplacementRune, 0, ""},
                                         DecodeCase{"ab", 'a', 1, "b"},
                                         DecodeCase{"\xE2\x82\xAC!", 0x20AC, 3, "!"},
                                         DecodeCase{"\xED\xA0\x80", ReplacementRune, 0, ""},
                                         DecodeCase{"\xC0\xAF", ReplacementRune, 0, ""}));

TEST(LibraryText, AppendsAndCompares) {
    const Text empty = From(std::string_view(""));
    // Joining two empty texts yields the value without an implementation, even though both inputs
    // came from From.
    EXPECT_EQ(LibraryText().AppendOther(empty, empty).api, nullptr);
    // 0xD800 is a surrogate and has no UTF-8 form, so the three bytes of U+FFFD are written in its
    // place.
    EXPECT_EQ(Unicode(LibraryText().AppendRune(From(std::string("a")), 0xD800)).String(),
              "a\xEF\xBF\xBD");
    EXPECT_EQ(LibraryText().CompareOther(From(std::string("B")), From(std::string("a"))), -1);
    // Library text cannot read the data of another kind, so the mismatch must abort. Testing rfind
    // at position 0 checks only how the message starts.
    EXPECT_EQ(AbortOf([] {
                  LibraryText().CompareOther(From(std::string("a")), CodePoints::Make(U"a"));
              }).rfind("failed type check", 0),
              0u);
}

TEST(LibraryText, MarshalRoundTrip) {
    const Unicode engine = Unicode(CodePoints::Make(U"ünïcode"));
    Unicode back;
    // Marshalled text is UTF-8 and does not record its kind, so engine text comes back as library
    // text with the same characters.
    back.UnmarshalText(engine.MarshalText());
    EXPECT_EQ(back.api, &LibraryText());
    EXPECT_EQ(back.String(), "ünïcode");
}

// An engine kind that accepts reuse, for the hand-over of text to the engine.
TEST(TextValues, ProxyHandsOverOnce) {
    // Counts how often the hand-over asks for a new engine text.
    int allocations = 0;
    const auto allocate = [&] {
        ++allocations;
        return CodePoints::Make(U"");
    };
    // Accepts every text offered, so whether a new one is allocated depends on the kind of the
    // value alone.
    const auto reuse = [](const CodePoints&, const Text&) { return true; };
    const Text fresh = Proxy<CodePoints>(Unicode{}, reuse, allocate);
    EXPECT_EQ(fresh.api, &CodePoints::Instance());
    EXPECT_EQ(allocations, 1);
    const Text engine = CodePoints::Make(U"kept");
    const Text same = Proxy<CodePoints>(engine, reuse, allocate);
    EXPECT_EQ(same.data, engine.data);
    EXPECT_EQ(allocations, 1);
    // Library text cannot be handed over as it is: a fresh engine text is allocated and filled
    // with its characters.
    const Text copied = Proxy<CodePoints>(From(std::string("copy")), reuse, allocate);
    EXPECT_EQ(copied.api, &CodePoints::Instance());
    EXPECT_EQ(Unicode(copied).String(), "copy");
    EXPECT_EQ(allocations, 2);
    // The allocator returns library text here, which is not the kind asked for, so the hand-over
    // must abort.
    EXPECT_EQ(AbortOf([&] {
                  Proxy<CodePoints>(From(std::string("x")), reuse,
                                    [] { return Text(From(std::string(""))); });
              }).rfind("failed type check", 0),
              0u);
}

ToNode Node(std::string text) {
    return ToNode(From(std::move(text)));
}

TEST(NodePaths, Elements) {
    // The count is the number of slashes plus one. An empty path therefore has one element, and a
    // leading or trailing slash adds an empty one: "a/b/" splits into "a", "b" and "".
    EXPECT_EQ(ToNode{}.NumElement(), 1);
    const ToNode root = Node("/root/level");
    EXPECT_EQ(root.NumElement(), 3);
    EXPECT_EQ(root.Element(0).String(), "");
    EXPECT_EQ(root.Element(2).String(), "level");
    EXPECT_EQ(Node("a/b/").NumElement(), 3);
    EXPECT_EQ(Node("a/b/").Element(2).String(), "");
    EXPECT_EQ(AbortOf([&] { root.Element(3); }), "index out of range");
    EXPECT_EQ(AbortOf([&] { root.Element(-1); }), "index out of range");
}

TEST(NodePaths, SelectorsAndNames) {
    // Cuts at the last slash and keeps it; without a slash the whole text is returned.
    EXPECT_EQ(Node("a/b/c").WithoutSelector().String(), "/c");
    EXPECT_EQ(Node("/root").WithoutSelector().String(), "/root");
    EXPECT_EQ(Node("abc").WithoutSelector().String(), "abc");
    EXPECT_EQ(Node("a/b.c.d").Selector().String(), ".d");
    // The selector starts at the last dot, even when a slash follows it.
    EXPECT_EQ(Node("a.b/c").Selector().String(), ".b/c");
    EXPECT_EQ(Node("a/b").Selector().String(), "");
    // Text without a dot still counts as one name, and that name is empty.
    EXPECT_EQ(Node("a/b").NumName(), 1);
    EXPECT_EQ(Node("a/b").Name(0).String(), "");
    EXPECT_EQ(Node("x.y").NumName(), 2);
    EXPECT_EQ(Node("x.y").Name(1).String(), "y");
    EXPECT_EQ(Node("a/b").PrefixedWithSelector().String(), ":a/b");
    EXPECT_EQ(ToNode{}.PrefixedWithSelector().String(), ":");
}

TEST(NodePaths, Predicates) {
    EXPECT_TRUE(Node("/root").IsAbsolute());
    EXPECT_FALSE(Node("root").IsAbsolute());
    EXPECT_FALSE(ToNode{}.IsAbsolute());
    EXPECT_TRUE(ToNode{}.IsEmpty());
    EXPECT_TRUE(Node("").IsEmpty());
    EXPECT_EQ(Node("abcd").StartingFrom(2).String(), "cd");
    // Starting at the length is valid and leaves an empty path; one further aborts.
    EXPECT_TRUE(Node("abcd").StartingFrom(4).IsEmpty());
    EXPECT_EQ(AbortOf([] { Node("abcd").StartingFrom(5); }), "slice bounds out of range");
    // The two paths are built separately, so the hash must follow the characters and not the
    // buffer address.
    EXPECT_EQ(Node("a/b").Hash(), Node("a/b").Hash());
    EXPECT_NE(Node("a/b").Hash(), Node("a/c").Hash());
}

TEST(NodePaths, EnginePathsCutByCharacterNotByte) {
    // Engine text counts characters; cutting is done on its library text, so non-ASCII
    // elements come out whole.
    const ToNode path(CodePoints::Make(U"/wörld/tür.ä"));
    EXPECT_EQ(path.Element(1).String(), "wörld");
    // The last slash is character 6 but byte 7, because "ö" takes two bytes. A byte offset applied
    // to the engine text would start at "t" and lose the slash.
    EXPECT_EQ(path.WithoutSelector().String(), "/tür.ä");
    EXPECT_EQ(path.Selector().String(), ".ä");
    ToNode back;
    back.UnmarshalText(path.MarshalText());
    EXPECT_EQ(back.String(), "/wörld/tür.ä");
    EXPECT_EQ(back.api, &LibraryText());
}

} // namespace
