// Case conversion, search, splitting, joining and mapping of library text.
#include "variant/String/String.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace gd::String;

// Checks the library's text functions, largely by tables: a row pairs an input with its expected
// result, and the fixture takes one row per run from the table instantiated below it. What a row
// cannot show, such as a consumer that stops early or a result that shares its input's storage,
// has a test of its own. Searches and splits ignore case, and the positions they are checked
// against are byte offsets into UTF-8 text. Rows hold views of string literals, which outlive the
// run, and no test depends on another.
struct Conversion {
    std::string_view input;
    std::string_view expected;
};

// The digit rows pin the least obvious rule: a number starts a new word, and a single letter
// closing the text stays with it, so "Vector3D" gives "vector_3d" and "a2b" gives "a_2b", while
// longer words part from it, as in "v_2_beta". In a run of capitals the last one belongs to the
// lower-case letters after it: "ABCdef" gives "ab_cdef".
class SnakeCase : public testing::TestWithParam<Conversion> {};
TEST_P(SnakeCase, MatchesTable) {
    EXPECT_EQ(ToSnakeCase(GetParam().input), GetParam().expected) << GetParam().input;
}
INSTANTIATE_TEST_SUITE_P(
    Table, SnakeCase,
    testing::Values(Conversion{"PhysicsProcess", "physics_process"},
                    Conversion{"XMLParser", "xml_parser"}, Conversion{"MaxHP", "max_hp"},
                    Conversion{"ABCdef", "ab_cdef"}, Conversion{"Vector3D", "vector_3d"},
                    Conversion{"Item2Name", "item_2_name"}, Conversion{"v2beta", "v_2_beta"},
                    Conversion{"a2b", "a_2b"}, Conversion{"My Field", "my_field"},
                    Conversion{"already_snake", "already_snake"}, Conversion{"A", "a"},
                    Conversion{" ", "_"}, Conversion{"", ""}, Conversion{"x-Ray", "x-ray"},
                    Conversion{"ÀbcDéf", "àbc_déf"}));

// Capitals inside a word are lowered, so "maxHP" gives "Maxhp". A space is dropped from "hello
// world", which has no underscore, but kept in "big tower_speed", which has one.
class PascalCase : public testing::TestWithParam<Conversion> {};
TEST_P(PascalCase, MatchesTable) {
    EXPECT_EQ(ToPascalCase(GetParam().input), GetParam().expected) << GetParam().input;
}
INSTANTIATE_TEST_SUITE_P(
    Table, PascalCase,
    testing::Values(Conversion{"physics_process", "PhysicsProcess"}, Conversion{"_ready", "Ready"},
                    Conversion{"max_hp", "MaxHp"}, Conversion{"get__value", "GetValue"},
                    Conversion{"hello world", "HelloWorld"}, Conversion{"maxHP", "Maxhp"},
                    Conversion{"big tower_speed", "Big TowerSpeed"}, Conversion{"", ""},
                    Conversion{"_", ""}, Conversion{"élan_vital", "ÉlanVital"}));

// A hyphen, a space and the no-break space start a new word; an underscore, a digit and the middle
// dot do not, so "a3d b" gives "A3d B". The ǆ row expects the title form ǅ, which differs from the
// upper-case form Ǆ.
class TitleCase : public testing::TestWithParam<Conversion> {};
TEST_P(TitleCase, MatchesTable) {
    EXPECT_EQ(Title(GetParam().input), GetParam().expected) << GetParam().input;
}
INSTANTIATE_TEST_SUITE_P(Table, TitleCase,
                         testing::Values(Conversion{"snake_case", "Snake_case"},
                                         Conversion{"hello world", "Hello World"},
                                         Conversion{"x-ray", "X-Ray"}, Conversion{"3d", "3d"},
                                         Conversion{"a3d b", "A3d B"}, Conversion{"ǆemal", "ǅemal"},
                                         Conversion{"über\u00A0öl", "Über\u00A0Öl"},
                                         Conversion{"año·nuevo", "Año·nuevo"}, Conversion{"", ""}));

TEST(SnakeAndPascal, RoundTripOfEngineNames) {
    // Pascal case drops leading and doubled underscores ("_ready" gives "Ready"), so just names
    // with single inner underscores can come back unchanged; a name added here must keep to that
    // form.
    for (std::string_view name : {"physics_process", "max_hp", "ready", "input_event"}) {
        EXPECT_EQ(ToSnakeCase(ToPascalCase(name)), name);
    }
}

struct Search {
    std::string_view text;
    std::string_view what;
    std::int64_t first;
    std::int64_t last;
};

class Searches : public testing::TestWithParam<Search> {};
TEST_P(Searches, FindFirstAndLast) {
    const Search& search = GetParam();
    // Offsets count bytes: in "ÉCOLE école" the first word takes six bytes and the space one, so
    // the last match is at 7. Matches may overlap, as "aa" in "aAaA" is last found at 2. An empty
    // needle is found at 0 and at the text's length, a missing one gives -1.
    EXPECT_EQ(FindIndex(search.text, search.what), search.first) << search.text;
    EXPECT_EQ(FindLast(search.text, search.what), search.last) << search.text;
}
INSTANTIATE_TEST_SUITE_P(Table, Searches,
                         testing::Values(Search{"Some.Name.Here", ".", 4, 9},
                                         Search{"HelloWorld", "WORLD", 5, 5},
                                         Search{"HelloWorld", "", 0, 10},
                                         Search{"abc", "x", -1, -1}, Search{"", "a", -1, -1},
                                         Search{"", "", 0, 0}, Search{"aAaA", "aa", 0, 2},
                                         Search{"ÉCOLE école", "école", 0, 7},
                                         // İ lowers to a shorter i: positions stay in the text.
                                         Search{"İx/y", "/", 3, 3},
                                         Search{"ab\xFF"
                                                "cd",
                                                "\xFF"
                                                "c",
                                                2, 2}));

std::vector<std::string> Pieces(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    // Splits returns a function that takes the consumer and hands it one piece at a time.
    // Returning true asks for the next piece, and each piece is copied into a string so the list
    // does not depend on the lifetime of the view.
    Splits(text, separator)([&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    });
    return pieces;
}

struct Split {
    std::string_view text;
    std::string_view separator;
    std::vector<std::string> pieces;
};

// An empty separator cuts between characters, so empty text then gives no piece at all, whereas
// with "/" it gives one empty piece. Cut that way, a byte that does not decode comes out as the
// replacement character, three bytes in place of one.
class Splitting : public testing::TestWithParam<Split> {};
TEST_P(Splitting, GivesPieces) {
    EXPECT_EQ(Pieces(GetParam().text, GetParam().separator), GetParam().pieces);
}
INSTANTIATE_TEST_SUITE_P(
    Table, Splitting,
    testing::Values(Split{"a/b/c", "/", {"a", "b", "c"}}, Split{"/a", "/", {"", "a"}},
                    Split{"abc", "/", {"abc"}}, Split{"abc", "", {"a", "b", "c"}},
                    Split{"aXbxc", "x", {"a", "b", "c"}}, Split{"", "/", {""}}, Split{"", "", {}},
                    Split{"a/", "/", {"a", ""}}, Split{"é€", "", {"é", "€"}},
                    Split{"a\xFF", "", {"a", "\xEF\xBF\xBD"}}, Split{"xİy", "İ", {"x", "y"}},
                    Split{"aSEPbsepc", "sep", {"a", "b", "c"}}));

TEST(Splits, StopsWhenTheConsumerDeclines) {
    int calls = 0;
    Splits(std::string_view("a/b/c/d"), "/")([&](std::string_view piece) {
        ++calls;
        // The consumer accepts "a" and declines "b", so two calls are made and "c" and "d" are
        // never handed over.
        return piece != "b";
    });
    EXPECT_EQ(calls, 2);
}

TEST(Splits, PiecesOfTextValuesKeepTheirKind) {
    std::vector<std::string> pieces;
    // The consumer's parameter is a text value here, not a view: the pieces have the kind of the
    // text that was split.
    Splits(From(std::string("one.two")), ".")([&](const Unicode& piece) {
        pieces.push_back(piece.String());
        return true;
    });
    EXPECT_EQ(pieces, (std::vector<std::string>{"one", "two"}));
}

TEST(JoinedWith, Parts) {
    EXPECT_EQ(JoinedWith("-"), "");
    EXPECT_EQ(JoinedWith("-", "a"), "a");
    EXPECT_EQ(JoinedWith("-", "a", "b"), "a-b");
    // Parts of different types may be mixed, and numbers are written as text.
    EXPECT_EQ(JoinedWith(", ", std::string("x"), 3, 2.5), "x, 3, 2.5");
    const std::vector<std::string> list{"p", "q", "r"};
    // A span counts as a list of parts, not as one part.
    EXPECT_EQ(JoinedWith("/", std::span<const std::string>(list)), "p/q/r");
    EXPECT_EQ(JoinedWith("+", From(std::string("u")), From(std::string("v"))).String(), "u+v");
}

TEST(Map, DropsNegativeAndMapsTheRest) {
    bool first = true;
    // The mapping keeps state: it declines the first character it is asked about and raises the
    // others. The result "BC" therefore also depends on the characters being visited in order,
    // once each.
    const auto mapping = [&](Rune rune) -> Rune {
        if (first) {
            first = false;
            return -1;
        }
        return ToUpper(rune);
    };
    EXPECT_EQ(Map(mapping, std::string_view("abc")), "BC");
}

TEST(Map, UnchangedTextValueIsTheSameValue) {
    const Unicode text = From(std::string("Already"));
    const Unicode mapped = Map([](Rune rune) { return rune; }, text);
    // Comparing the data and keep members, not the characters, shows that no copy was made: a
    // mapping that changes nothing hands back the same storage. Title does likewise for "Already",
    // which is in title form as it stands.
    EXPECT_EQ(mapped.data, text.data);
    EXPECT_EQ(mapped.keep, text.keep);
    const Unicode titled = Title(text);
    EXPECT_EQ(titled.data, text.data);
}

TEST(Map, UndecodableBytesAreKeptNotCut) {
    // The byte 0xFF passes through as itself and is not widened to the replacement character,
    // unlike in a split by characters.
    EXPECT_EQ(Map([](Rune rune) { return ToUpper(rune); }, std::string_view("ab\xFF"
                                                                            "cd")),
              "AB\xFF"
              "CD");
    // The lead byte 0xC3 lacks its second byte. It must not swallow the space after it, or "y"
    // would no longer begin a word.
    EXPECT_EQ(Title(std::string_view("x\xC3 y")), "X\xC3 Y");
}

TEST(Unicode, CaseTablesAgreeBothWays) {
    // Each of these capitals has a lower-case partner that leads back to it. Letters whose mapping
    // runs one way cannot stand in this list and are checked below.
    for (Rune rune : {Rune{'Q'}, Rune{0xC9}, Rune{0x100}, Rune{0x139}, Rune{0x394}, Rune{0x416},
                      Rune{0x401}, Rune{0x531}, Rune{0x1E00}, Rune{0xFF21}}) {
        EXPECT_TRUE(IsUpper(rune)) << rune;
        EXPECT_TRUE(IsLower(ToLower(rune))) << rune;
        EXPECT_EQ(ToUpper(ToLower(rune)), rune) << rune;
    }
    // The dotted capital İ lowers to plain "i", which does not lead back to it. ÿ rises to a
    // character beyond 0xFF, and ß has no single upper-case character, so it stays.
    EXPECT_EQ(ToLower(0x130), 'i');
    EXPECT_EQ(ToUpper(0xFF), 0x178);
    EXPECT_EQ(ToUpper(0xDF), 0xDF);
    // Neighbours in the code table that are easily misjudged: the multiplication sign lies among
    // capitals without being one, and a superscript two is no decimal digit while the Arabic-Indic
    // three is.
    EXPECT_FALSE(IsUpper(0xD7));
    EXPECT_FALSE(IsLower(0xAA));
    EXPECT_TRUE(IsLower(0xB5));
    EXPECT_FALSE(IsDigit(0xB2));
    EXPECT_TRUE(IsDigit(0x663));
    EXPECT_TRUE(IsSpace(0x3000));
}

} // namespace
