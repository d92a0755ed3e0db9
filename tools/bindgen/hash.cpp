// The engine's hash rule for method look-ups, and its variant hash of printed default values.
#include "hash.h"

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace methodhash {

namespace {

// The engine's variant type numbers, indexed by type name.
constexpr std::array<std::string_view, 39> kVariantTypes = {
    "Nil",
    "bool",
    "int",
    "float",
    "String",
    "Vector2",
    "Vector2i",
    "Rect2",
    "Rect2i",
    "Vector3",
    "Vector3i",
    "Transform2D",
    "Vector4",
    "Vector4i",
    "Plane",
    "Quaternion",
    "AABB",
    "Basis",
    "Transform3D",
    "Projection",
    "Color",
    "StringName",
    "NodePath",
    "RID",
    "Object",
    "Callable",
    "Signal",
    "Dictionary",
    "Array",
    "PackedByteArray",
    "PackedInt32Array",
    "PackedInt64Array",
    "PackedFloat32Array",
    "PackedFloat64Array",
    "PackedStringArray",
    "PackedVector2Array",
    "PackedVector3Array",
    "PackedColorArray",
    "PackedVector4Array",
};

// These repeat positions in kVariantTypes, counting from "Nil" at 0: "int" is entry 2, "Object"
// 24, "Dictionary" 27 and "Array" 28. A change to the table's order has to be carried over here by
// hand.
constexpr std::uint32_t kInt = 2;
constexpr std::uint32_t kObject = 24;
constexpr std::uint32_t kDictionary = 27;
constexpr std::uint32_t kArray = 28;

// Returns a view into the same storage, so the result lives no longer than the text passed in.
// Text made of blanks alone comes back empty, which the callers test for.
std::string_view Trim(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Being noreturn, this can end a function that must return a value, as at the bottom of ValueHash.
// The first parameter is the complete default value, so an error deep inside a nested array still
// quotes the text the user can search for.
[[noreturn]] void Unhashable(std::string_view text, std::string_view why) {
    throw HashError("cannot hash the default value " + std::string(text) + ": " + std::string(why));
}

// Splits "a, b, (c, d), \"e, f\"" at its top-level commas.
std::vector<std::string_view> SplitList(std::string_view whole, std::string_view text) {
    // The example above gives four parts: a, b, (c, d) and "e, f" with its quotes. The parts are
    // trimmed views into the text, not copies.
    std::vector<std::string_view> parts;
    // Blank text means no elements at all, not one empty element. "[]" therefore hashes no
    // elements, and "Vector2()" yields zero parts and fails the component count.
    if (Trim(text).empty()) {
        return parts;
    }
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (quoted) {
            if (character == '\\') {
                // Steps over the escaped character as well, so an escaped quote does not end the
                // quoted stretch and expose the commas and brackets behind it.
                ++index;
            } else if (character == '"') {
                quoted = false;
            }
            continue;
        }
        if (character == '"') {
            quoted = true;
        } else if (character == '(' || character == '[' || character == '{') {
            ++depth;
        } else if (character == ')' || character == ']' || character == '}') {
            --depth;
        } else if (character == ',' && depth == 0) {
            parts.push_back(Trim(text.substr(start, index - start)));
            start = index + 1;
        }
    }
    if (quoted || depth != 0) {
        Unhashable(whole, "unbalanced brackets or quotes");
    }
    // No comma follows the last element, so it is added here. After a trailing comma this part is
    // empty, and ValueHash or the number checks then reject it.
    parts.push_back(Trim(text.substr(start)));
    return parts;
}

// The text inside "Name(...)" when text has that form.
std::optional<std::string_view> CallArguments(std::string_view text, std::string_view name) {
    // The bracket must follow the name directly. "Vector2i(1, 2)" does not match the name
    // "Vector2" because an i stands where the bracket should be, so kVectorForms can list its
    // names in any order. The size test comes first because it keeps the index and back() within
    // the text.
    if (text.size() < name.size() + 2 || !text.starts_with(name) || text[name.size()] != '(' ||
        text.back() != ')') {
        return std::nullopt;
    }
    return text.substr(name.size() + 1, text.size() - name.size() - 2);
}

// Turns a quoted text as printed into the characters it stands for, since the hash runs over those
// and not over the escapes. The size test keeps a lone quote from counting as both the opening and
// the closing one.
std::string Unescape(std::string_view whole, std::string_view quoted) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
        Unhashable(whole, "expected a quoted text");
    }
    const std::string_view body = quoted.substr(1, quoted.size() - 2);
    std::string out;
    for (std::size_t index = 0; index < body.size(); ++index) {
        if (body[index] != '\\') {
            out += body[index];
            continue;
        }
        // Moves on to the character after the backslash; the loop's own increment then passes it.
        if (++index == body.size()) {
            Unhashable(whole, "a text ends in a backslash");
        }
        switch (body[index]) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'a':
            out += '\a';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'v':
            out += '\v';
            break;
        case '\\':
        case '"':
        case '\'':
        case '?':
            out += body[index];
            break;
        default:
            // Other escapes, such as a hexadecimal one, stop with an error, because a guess would
            // produce a wrong hash without any sign of it.
            Unhashable(whole, "unknown escape in a text");
        }
    }
    return out;
}

// Checks the form but not the size: "-5" passes, while "-", "+5" and "5.0" do not. ValueHash
// relies on this to tell an int default from a float one, as the two hash differently.
bool IsInteger(std::string_view text) noexcept {
    if (text.starts_with('-')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    for (const char character : text) {
        if (character < '0' || character > '9') {
            return false;
        }
    }
    return true;
}

// Fails unless the whole text is consumed and fits 64 signed bits. 9223372036854775807 is accepted
// and 9223372036854775808 is reported.
std::int64_t ParseInteger(std::string_view whole, std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        Unhashable(whole, "integer out of range");
    }
    return value;
}

double ParseReal(std::string_view whole, std::string_view text) {
    if (text == "inf") {
        return std::numeric_limits<double>::infinity();
    }
    if (text == "-inf") {
        return -std::numeric_limits<double>::infinity();
    }
    if (text == "nan") {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // strtod needs a terminated string, which a view into a longer text does not give.
    const std::string copy(text);
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number. The end pointer catches leftovers such as "1.0x", and ERANGE
    // catches an overflow such as "1e999".
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || errno == ERANGE) {
        Unhashable(whole, "\"" + copy + "\" is not a number");
    }
    return value;
}

// Kind picks the component hash in VectorHash: Integer takes whole numbers, Real follows the
// requested precision, and Single stays a 32-bit float even when the precision is Double.
struct VectorForm {
    std::string_view name;
    std::size_t components;
    enum Kind { Integer, Real, Single } kind;
};

// Math values hash their components in the order the description prints them, then mix.
constexpr std::array<VectorForm, 16> kVectorForms = {{
    {"Vector2", 2, VectorForm::Real},
    {"Vector2i", 2, VectorForm::Integer},
    {"Rect2", 4, VectorForm::Real},
    {"Rect2i", 4, VectorForm::Integer},
    {"Vector3", 3, VectorForm::Real},
    {"Vector3i", 3, VectorForm::Integer},
    {"Transform2D", 6, VectorForm::Real},
    {"Vector4", 4, VectorForm::Real},
    {"Vector4i", 4, VectorForm::Integer},
    {"Plane", 4, VectorForm::Real},
    {"Quaternion", 4, VectorForm::Real},
    {"AABB", 6, VectorForm::Real},
    {"Basis", 9, VectorForm::Real},
    {"Transform3D", 12, VectorForm::Real},
    {"Projection", 16, VectorForm::Real},
    {"Color", 4, VectorForm::Single},
}};

// Folds the components in printed order from kSeed and mixes once at the end. In single precision
// Vector2(1, 0) takes two steps, one per component; in double precision it takes four, because
// DoubleHash makes two for each number.
std::uint32_t VectorHash(std::string_view whole, const VectorForm& form, std::string_view inside,
                         Precision precision) {
    const std::vector<std::string_view> parts = SplitList(whole, inside);
    if (parts.size() != form.components) {
        Unhashable(whole, std::string(form.name) + " takes " + std::to_string(form.components) +
                              " components");
    }
    std::uint32_t hash = kSeed;
    for (const std::string_view part : parts) {
        if (form.kind == VectorForm::Integer) {
            if (!IsInteger(part)) {
                Unhashable(whole, "\"" + std::string(part) + "\" is not an integer");
            }
            // The cast keeps the low 32 bits, so -1 enters the hash as 0xFFFFFFFF.
            hash = Step(static_cast<std::uint32_t>(ParseInteger(whole, part)), hash);
        } else if (form.kind == VectorForm::Single || precision == Precision::Single) {
            hash = FloatHash(static_cast<float>(ParseReal(whole, part)), hash);
        } else {
            hash = DoubleHash(ParseReal(whole, part), hash);
        }
    }
    return FinalMix(hash);
}

// A node path hashes its absolute flag, then each name and subname, folded by exclusive or;
// the empty path has no data and hashes as 0.
std::uint32_t NodePathHash(std::string_view path) noexcept {
    if (path.empty()) {
        return 0;
    }
    // "/root/Main:position:x" starts from 1, then folds in root and Main, and after the first
    // colon position and x. Exclusive or ignores order, so "A/B" and "B/A" hash alike.
    std::uint32_t hash = path.starts_with('/') ? 1 : 0;
    auto fold = [&hash](std::string_view list, char separator) {
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(separator, start);
            if (end == std::string_view::npos) {
                end = list.size();
            }
            // Skips empty segments, such as the one before a leading slash or between doubled
            // separators. Without the test each would fold in the hash of an empty text.
            if (end > start) {
                hash ^= TextHash(list.substr(start, end - start));
            }
            start = end + 1;
        }
    };
    const std::size_t colon = path.find(':');
    fold(path.substr(0, colon), '/');
    if (colon != std::string_view::npos) {
        fold(path.substr(colon + 1), ':');
    }
    return hash;
}

// "Array[T]([...])" and "Dictionary[K, V]({...})" print a typed container around the plain one.
std::string_view UntypedContainer(std::string_view text) noexcept {
    for (const std::string_view prefix :
         {std::string_view("Array["), std::string_view("Dictionary[")}) {
        if (!text.starts_with(prefix) || text.back() != ')') {
            continue;
        }
        // The scan starts on the prefix's own bracket and counts depth, so a bracketed type
        // argument does not end it early. For "Array[int]([])" the closing bracket is at index 9,
        // the round one at 10, and the two characters from index 11, "[]", are returned.
        int depth = 0;
        for (std::size_t index = prefix.size() - 1; index < text.size(); ++index) {
            if (text[index] == '[') {
                ++depth;
            } else if (text[index] == ']' && --depth == 0) {
                if (index + 1 < text.size() && text[index + 1] == '(') {
                    return Trim(text.substr(index + 2, text.size() - index - 3));
                }
                return text;
            }
        }
    }
    return text;
}

// Tests the printed forms one after another and calls itself for array elements. Typed containers
// are unwrapped first, so "Array[int]([1])" hashes the same as "[1]". Scalars and texts return
// their hash as it is, while arrays, dictionaries and vector forms end in FinalMix.
std::uint32_t ValueHash(std::string_view whole, std::string_view text, Precision precision) {
    text = UntypedContainer(Trim(text));
    if (text == "null") {
        return 0;
    }
    if (text == "true") {
        return 1;
    }
    if (text == "false") {
        return 0;
    }
    if (text.starts_with('"')) {
        return TextHash(Unescape(whole, text));
    }
    if (text.starts_with("&\"")) {
        // Dropping the ampersand leaves an ordinary quoted text, so a StringName and a String with
        // the same characters get the same hash.
        return TextHash(Unescape(whole, text.substr(1)));
    }
    if (text.starts_with('[') && text.back() == ']') {
        std::uint32_t hash = Step(kArray);
        for (const std::string_view element : SplitList(whole, text.substr(1, text.size() - 2))) {
            // Each element is reduced to its own 32-bit hash before it is stepped in. "[1]"
            // becomes FinalMix(Step(IntegerHash(1), Step(28))), and the order of elements matters.
            hash = Step(ValueHash(whole, element, precision), hash);
        }
        return FinalMix(hash);
    }
    if (text.starts_with('{') && text.back() == '}') {
        if (!Trim(text.substr(1, text.size() - 2)).empty()) {
            Unhashable(whole, "only the empty dictionary has a fixed order");
        }
        return FinalMix(Step(kDictionary));
    }
    if (const auto inside = CallArguments(text, "NodePath")) {
        return NodePathHash(Unescape(whole, Trim(*inside)));
    }
    if (const auto inside = CallArguments(text, "RID")) {
        if (!Trim(*inside).empty()) {
            Unhashable(whole, "only the empty RID is printed");
        }
        return IntegerHash(0);
    }
    if (const auto inside = CallArguments(text, "Callable")) {
        if (!Trim(*inside).empty()) {
            Unhashable(whole, "only the empty Callable is printed");
        }
        // A callable hashes its method name (0 for none), then its 64-bit object id, then mixes.
        return FinalMix(Step(0, Step(0, 0)));
    }
    for (const VectorForm& form : kVectorForms) {
        if (const auto inside = CallArguments(text, form.name)) {
            return VectorHash(whole, form, *inside, precision);
        }
    }
    if (text.starts_with("Packed") && text.ends_with("Array()")) {
        const std::string_view name = text.substr(0, text.size() - 2);
        // The name must be in the type table, so an invented packed type falls through to the
        // error at the end. A packed array printed with contents does not reach this test and ends
        // there too.
        if (BuiltinType(name)) {
            // An empty packed array hashes a 64-bit zero.
            return Step(0, Step(0));
        }
    }
    // Must come before the float test, which also accepts a leading digit or minus: "1" is hashed
    // as an integer, "1.0" as a double. A negative number is passed on as its 64-bit two's
    // complement pattern.
    if (IsInteger(text)) {
        return IntegerHash(static_cast<std::uint64_t>(ParseInteger(whole, text)));
    }
    const char first = text.empty() ? '\0' : text.front();
    if ((first >= '0' && first <= '9') || first == '-' || first == '.' || text == "inf" ||
        text == "nan") {
        // A float standing alone is hashed as a double whatever the precision; that setting
        // reaches the components of vector forms.
        return DoubleHash(ParseReal(whole, text));
    }
    Unhashable(whole, "unknown form");
}

// An absent type, an empty one and "void" all count as returning nothing, so the three ways of
// stating it give the same hash.
bool Returns(const std::optional<std::string>& type) noexcept {
    return type && !type->empty() && *type != "void";
}

} // namespace

std::span<const std::string_view> VariantTypeNames() noexcept {
    return kVariantTypes;
}

// The position found is the type number, which is why the order of kVariantTypes is part of the
// hash. Names must match exactly: "Vector2" gives 5 and "Vector2i" gives 6.
std::optional<std::uint32_t> BuiltinType(std::string_view name) noexcept {
    for (std::size_t index = 0; index < kVariantTypes.size(); ++index) {
        if (kVariantTypes[index] == name) {
            return static_cast<std::uint32_t>(index);
        }
    }
    return std::nullopt;
}

// Each code point multiplies the hash by 33 and is added, wrapping at 32 bits. "a" gives 5381 * 33
// + 97 = 177670. The bytes C3 A9 form the single point 233 and so take one step, giving 177806.
std::uint32_t TextHash(std::string_view utf8) noexcept {
    std::uint32_t hash = 5381;
    std::size_t index = 0;
    while (index < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[index]);
        std::uint32_t point = lead;
        std::size_t length = 1;
        if (lead >= 0xF0 && lead < 0xF8) {
            point = lead & 0x07u;
            length = 4;
        } else if (lead >= 0xE0) {
            point = lead & 0x0Fu;
            length = 3;
        } else if (lead >= 0xC0) {
            point = lead & 0x1Fu;
            length = 2;
        }
        // A sequence cut off by the end of the text is rejected before its missing bytes are read,
        // and the loop stops at the first byte that is not a continuation.
        bool valid = length == 1 || index + length <= utf8.size();
        for (std::size_t next = 1; valid && next < length; ++next) {
            const auto byte = static_cast<unsigned char>(utf8[index + next]);
            valid = (byte & 0xC0u) == 0x80u;
            point = (point << 6) | (byte & 0x3Fu);
        }
        if (!valid) {
            // A byte that starts no valid sequence stands for itself.
            point = lead;
            // Advancing by a single byte lets the bytes after a bad lead be read afresh, so a
            // valid character behind it is still decoded.
            length = 1;
        }
        hash = hash * 33 + point;
        index += length;
    }
    return hash;
}

// The arithmetic is unsigned, so overflow wraps as the mixing needs. The result is the low 32 bits
// of the mixed value.
std::uint32_t IntegerHash(std::uint64_t value) noexcept {
    value = (~value) + (value << 18);
    value ^= value >> 31;
    value *= 21;
    value ^= value >> 11;
    value += value << 6;
    value ^= value >> 22;
    return static_cast<std::uint32_t>(value);
}

std::uint32_t DoubleHash(double value, std::uint32_t hash) noexcept {
    // Negative zero compares equal to zero but has its sign bit set, so the assignment changes the
    // bits that are hashed. NaNs likewise differ in their bits and are replaced by one pattern.
    if (value == 0.0) {
        value = 0.0;
    } else if (std::isnan(value)) {
        value = std::numeric_limits<double>::quiet_NaN();
    }
    const auto bits = std::bit_cast<std::uint64_t>(value);
    // The low word goes first. For 1.0, whose bits are 0x3FF0000000000000, the steps take 0 and
    // then 0x3FF00000.
    hash = Step(static_cast<std::uint32_t>(bits), hash);
    return Step(static_cast<std::uint32_t>(bits >> 32), hash);
}

std::uint32_t FloatHash(float value, std::uint32_t hash) noexcept {
    if (value == 0.0f) {
        value = 0.0f;
    } else if (std::isnan(value)) {
        value = std::numeric_limits<float>::quiet_NaN();
    }
    return Step(std::bit_cast<std::uint32_t>(value), hash);
}

// The order of tests matters: a pointer counts as int whatever it points to, and the prefixes are
// removed before any name is looked up. "enum::Node.Mode" becomes type 2 with the class name
// "Node.Mode", while a typed array keeps just the number 28 and loses its element type.
HashedType DescribeType(std::string_view type) {
    if (type == "Variant") {
        return {0, {}};
    }
    if (type.find('*') != std::string_view::npos) {
        return {kInt, {}};
    }
    for (const std::string_view prefix :
         {std::string_view("enum::"), std::string_view("bitfield::")}) {
        if (type.starts_with(prefix)) {
            return {kInt, std::string(type.substr(prefix.size()))};
        }
    }
    if (type.starts_with("typedarray::")) {
        return {kArray, {}};
    }
    if (type.starts_with("typeddictionary::")) {
        return {kDictionary, {}};
    }
    // Handled ahead of the table, which also contains "Object" but would return it without a class
    // name and so leave out one hash step.
    if (type == "Object") {
        return {kObject, "Object"};
    }
    if (const auto builtin = BuiltinType(type)) {
        return {*builtin, {}};
    }
    // A name that matched nothing above is taken to be an engine class, so "Node" becomes type 24
    // with the name "Node". A misspelt builtin type also ends here and shows up as a different
    // hash, not as an error.
    return {kObject, std::string(type)};
}

std::uint32_t DefaultValueHash(std::string_view text, Precision precision) {
    return ValueHash(text, text, precision);
}

// The sequence of steps is the rule itself: return flag, argument count, return type, argument
// types, number of defaults, their hashes, const, vararg. Swapping two of them changes the
// results.
std::uint32_t ClassMethodHash(const Signature& signature, Precision precision) {
    const bool returns = Returns(signature.return_type);
    std::uint32_t hash = Step(returns ? 1 : 0);
    hash = Step(static_cast<std::uint32_t>(signature.argument_types.size()), hash);
    auto type_step = [&hash](std::string_view type) {
        const HashedType hashed = DescribeType(type);
        hash = Step(hashed.variant_type, hash);
        // A type without a class name takes one step and a type with one takes two, so an empty
        // name must not be hashed as a text.
        if (!hashed.class_name.empty()) {
            hash = Step(TextHash(hashed.class_name), hash);
        }
    };
    if (returns) {
        type_step(*signature.return_type);
    }
    for (const std::string& type : signature.argument_types) {
        type_step(type);
    }
    hash = Step(static_cast<std::uint32_t>(signature.default_values.size()), hash);
    for (const std::string& value : signature.default_values) {
        hash = Step(DefaultValueHash(value, precision), hash);
    }
    hash = Step(signature.is_const ? 1 : 0, hash);
    hash = Step(signature.is_vararg ? 1 : 0, hash);
    return FinalMix(hash);
}

// The flags come first here, with static among them, unlike in ClassMethodHash. Class names and
// default values do not enter, so this cannot fail on a default value's form.
std::uint32_t BuiltinMethodHash(const Signature& signature) {
    const bool returns = Returns(signature.return_type);
    std::uint32_t hash = Step(signature.is_const ? 1 : 0);
    hash = Step(signature.is_static ? 1 : 0, hash);
    hash = Step(signature.is_vararg ? 1 : 0, hash);
    hash = Step(returns ? 1 : 0, hash);
    if (returns) {
        hash = Step(DescribeType(*signature.return_type).variant_type, hash);
    }
    hash = Step(static_cast<std::uint32_t>(signature.argument_types.size()), hash);
    for (const std::string& type : signature.argument_types) {
        hash = Step(DescribeType(type).variant_type, hash);
    }
    return FinalMix(hash);
}

// Starts with the vararg flag, followed by the return flag, the return type if there is one, and
// the arguments. The signature's const and static flags are not read.
std::uint32_t UtilityFunctionHash(const Signature& signature) {
    const bool returns = Returns(signature.return_type);
    std::uint32_t hash = Step(signature.is_vararg ? 1 : 0);
    hash = Step(returns ? 1 : 0, hash);
    if (returns) {
        hash = Step(DescribeType(*signature.return_type).variant_type, hash);
    }
    hash = Step(static_cast<std::uint32_t>(signature.argument_types.size()), hash);
    for (const std::string& type : signature.argument_types) {
        hash = Step(DescribeType(type).variant_type, hash);
    }
    return FinalMix(hash);
}

} // namespace methodhash
