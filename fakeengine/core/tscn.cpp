// Parser of the engine's text formats and the conversion of their values to engine values.
#include "core/tscn.h"

#include "core/engine.h"
#include "core/node3d.h"
#include "core/space.h"
#include "core/variant_ops.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace fakeengine {

namespace {

// Nesting deeper than this is refused rather than followed down the stack.
constexpr int deepest_nesting = 64;

// Recursive descent over one text. Characters are consumed through take() alone, which keeps
// position_ and line_ in step. document() loops over headings and property lines; both pass their
// values to parse(), which reaches itself again through list() for nested ones. A method that
// fails records the reason with failure() and its callers hand the false straight up. The parser
// holds views of the text and the file name, so both must outlive it.
class Parser {
public:
    Parser(std::string_view text, std::string_view file) : text_(text), file_(file) {}

    // An empty text succeeds with no sections. heading() and property_line() refuse anything left
    // over on their line, so each turn of the loop starts at a new item.
    bool document(TextDocument& document) {
        while (true) {
            skip_blank(true);
            if (at_end()) {
                return true;
            }
            if (peek() == '[') {
                TextSection section;
                if (!heading(section)) {
                    return false;
                }
                document.sections.push_back(std::move(section));
                continue;
            }
            // back() below needs a section to exist. For "a=1", "[b]", "c=2" on three lines, a
            // lands in an untagged section and c in the section b.
            if (document.sections.empty()) {
                document.sections.emplace_back();
                document.sections.back().line = line_;
            }
            TextProperty property;
            if (!property_line(property)) {
                return false;
            }
            document.sections.back().properties.push_back(std::move(property));
        }
    }

    const std::string& error() const noexcept { return error_; }

private:
    bool at_end() const noexcept { return position_ >= text_.size(); }
    // The '\0' at the end equals no character of the syntax, so callers may compare peek() without
    // testing at_end() first. Loops that run until some character appears must still test
    // at_end(), or they would not stop.
    char peek() const noexcept { return at_end() ? '\0' : text_[position_]; }
    // Must not be called at the end of the text, since the position is not checked here. Line ends
    // inside strings and lists are counted too, which keeps the line numbers in errors right.
    char take() {
        char character = text_[position_++];
        if (character == '\n') {
            ++line_;
        }
        return character;
    }

    // Gives false so that callers can write `return failure(...)`. The first message is kept, and
    // its line is where the parser stands now: a string that is not closed is reported at the last
    // line of the text, not where it began.
    bool failure(std::string message) {
        if (error_.empty()) {
            error_ = std::string(file_) + ":" + std::to_string(line_) + ": " + message;
        }
        return false;
    }

    // Spaces, and with `lines` also line ends; ';' starts a comment to the end of the line.
    void skip_blank(bool lines) {
        while (!at_end()) {
            char character = peek();
            if (character == ';') {
                // The line end itself is left in place, so a caller that skipped without `lines`
                // still sees that its line is over: `a = 1 ; note` ends just as `a = 1` does.
                while (!at_end() && peek() != '\n') {
                    take();
                }
            } else if (character == ' ' || character == '\t' || character == '\r' ||
                       (lines && character == '\n')) {
                take();
            } else {
                break;
            }
        }
    }

    static bool identifier_start(char character) {
        return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
               character == '_';
    }
    static bool identifier_part(char character) {
        return identifier_start(character) || (character >= '0' && character <= '9');
    }

    // Gives an empty string, consuming nothing, when no word character follows; callers turn that
    // into their own error. A leading digit is accepted here, so parse() tests identifier_start()
    // before it calls this.
    std::string identifier() {
        std::string word;
        while (!at_end() && identifier_part(peek())) {
            word += take();
        }
        return word;
    }

    // Expects to stand on '['. `[node name="A" index=1]` gives the tag node and the attributes
    // name (String "A") and index (Int 1), in the order of the text. Repeated keys are all kept.
    bool heading(TextSection& section) {
        section.line = line_;
        take(); // '['
        skip_blank(false);
        section.tag = identifier();
        if (section.tag.empty()) {
            return failure("a section heading without a name");
        }
        while (true) {
            skip_blank(false);
            if (peek() == ']') {
                take();
                break;
            }
            // An attribute has to begin on the heading's own line, yet its value may run over
            // several, because list() and quoted() step across line ends.
            if (at_end() || peek() == '\n') {
                return failure("the heading [" + section.tag + " is not closed with ']'");
            }
            std::string key = identifier();
            if (key.empty()) {
                return failure(std::string("unexpected '") + peek() + "' in the heading [" +
                               section.tag + "]");
            }
            skip_blank(false);
            if (peek() != '=') {
                return failure("the attribute " + key + " has no '='");
            }
            take();
            skip_blank(false);
            TextValue value;
            if (!parse(value, 0)) {
                return false;
            }
            section.attributes.emplace_back(std::move(key), std::move(value));
        }
        skip_blank(false);
        if (!at_end() && peek() != '\n') {
            return failure("text after the heading [" + section.tag + "]");
        }
        return true;
    }

    // Reads `name = value`. The value may span lines, but nothing except blanks and a comment may
    // follow it on its last line.
    bool property_line(TextProperty& property) {
        property.line = line_;
        if (peek() == '"') {
            TextValue key;
            if (!quoted(key)) {
                return false;
            }
            property.name = key.text;
        } else {
            // The name is taken raw up to '=' or a blank rather than with identifier(), so that
            // paths such as `metadata/note` work without quotes. A name containing a space needs
            // the quoted form above.
            while (!at_end() && peek() != '=' && peek() != '\n' && peek() != ' ' &&
                   peek() != '\t') {
                property.name += take();
            }
        }
        skip_blank(false);
        if (property.name.empty() || peek() != '=') {
            return failure("a property line needs 'name = value'");
        }
        take();
        skip_blank(false);
        // parse() skips line ends before a value, so without this test `a =` with nothing after it
        // would take the next line as its value, and a heading there would be read as an array.
        if (at_end() || peek() == '\n') {
            return failure("the property " + property.name + " has no value");
        }
        if (!parse(property.value, 0)) {
            return false;
        }
        skip_blank(false);
        if (!at_end() && peek() != '\n') {
            return failure("text after the value of " + property.name);
        }
        return true;
    }

    // Expects to stand on the opening quote. Line ends inside the quotes are kept as part of the
    // text. `value` is written only once the closing quote is found, and its kind is String;
    // parse() changes that afterwards for names and paths.
    bool quoted(TextValue& value) {
        take(); // '"'
        std::string text;
        while (true) {
            if (at_end()) {
                return failure("a string is not closed");
            }
            char character = take();
            if (character == '"') {
                break;
            }
            if (character != '\\') {
                text += character;
                continue;
            }
            if (at_end()) {
                return failure("a string is not closed");
            }
            char escaped = take();
            switch (escaped) {
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            case 'b':
                text += '\b';
                break;
            case 'f':
                text += '\f';
                break;
            case '"':
            case '\\':
            case '/':
            case '\'':
                text += escaped;
                break;
            case 'u':
            case 'U': {
                std::size_t digits = escaped == 'u' ? 4 : 6;
                std::uint32_t code = 0;
                for (std::size_t i = 0; i < digits; ++i) {
                    // At the end of the text the '\0' is no hex digit, so a cut-off escape fails
                    // as a bad one instead of reading past the text.
                    char digit = at_end() ? '\0' : take();
                    int number = (digit >= '0' && digit <= '9')   ? digit - '0'
                                 : (digit >= 'a' && digit <= 'f') ? digit - 'a' + 10
                                 : (digit >= 'A' && digit <= 'F') ? digit - 'A' + 10
                                                                  : -1;
                    if (number < 0) {
                        return failure("a bad \\" + std::string(1, escaped) + " escape");
                    }
                    code = code * 16 + static_cast<std::uint32_t>(number);
                }
                // Values beyond Unicode and lone surrogate codes have no valid UTF-8 form, so each
                // becomes the replacement character U+FFFD.
                if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                    code = 0xFFFD;
                }
                text += to_utf8(std::u32string(1, static_cast<char32_t>(code)));
                break;
            }
            default:
                return failure(std::string("an unknown escape \\") + escaped);
            }
        }
        value.kind = TextValue::Kind::String;
        value.text = std::move(text);
        return true;
    }

    // Collects everything that could belong to a number, then lets from_chars judge it. The scan
    // is loose on purpose of that check: `1.2.3` is taken whole and then refused, because
    // from_chars stops before the second dot.
    bool number(TextValue& value) {
        std::size_t start = position_;
        if (peek() == '-' || peek() == '+') {
            take();
        }
        bool real = false;
        while (!at_end()) {
            char character = peek();
            if (character >= '0' && character <= '9') {
                take();
            } else if (character == '.' || character == 'e' || character == 'E') {
                real = true;
                take();
                if ((character == 'e' || character == 'E') && (peek() == '-' || peek() == '+')) {
                    take();
                }
            } else {
                break;
            }
        }
        std::string_view digits = text_.substr(start, position_ - start);
        // from_chars accepts a leading '-' but not a '+', so `+5` is converted as `5`.
        if (!digits.empty() && digits.front() == '+') {
            digits.remove_prefix(1);
        }
        const char* first = digits.data();
        const char* last = digits.data() + digits.size();
        // Without a dot or exponent the result is an Int, so `1` and `1.0` differ in kind. An
        // integer too large for 64 bits, such as 9223372036854775808, fails here and falls through
        // to be read as a Float.
        if (!real) {
            auto [end, problem] = std::from_chars(first, last, value.integer);
            if (problem == std::errc() && end == last) {
                value.kind = TextValue::Kind::Int;
                return true;
            }
        }
        auto [end, problem] = std::from_chars(first, last, value.real);
        if (problem != std::errc() || end != last) {
            return failure("a bad number \"" + std::string(digits) + "\"");
        }
        value.kind = TextValue::Kind::Float;
        return true;
    }

    // Comma-separated values up to `close`; a trailing comma is allowed.
    bool list(std::vector<TextValue>& items, char close, int depth, bool pairs) {
        // `close` is tested before a value is read, which is what lets both an empty list and a
        // trailing comma through. A comma with no value before it fails in parse().
        while (true) {
            skip_blank(true);
            if (peek() == close) {
                take();
                return true;
            }
            if (at_end()) {
                return failure(std::string("a list is not closed with '") + close + "'");
            }
            TextValue item;
            if (!parse(item, depth + 1)) {
                return false;
            }
            items.push_back(std::move(item));
            skip_blank(true);
            // Keys and values go into the same vector in turn: `{"a": 1, "b": 2}` becomes the four
            // items "a", 1, "b", 2. Readers of a dictionary walk it in steps of two.
            if (pairs) {
                if (peek() != ':') {
                    return failure("a dictionary key without ':'");
                }
                take();
                skip_blank(true);
                TextValue entry;
                if (!parse(entry, depth + 1)) {
                    return false;
                }
                items.push_back(std::move(entry));
                skip_blank(true);
            }
            if (peek() == ',') {
                take();
            } else if (at_end()) {
                return failure(std::string("a list is not closed with '") + close + "'");
            } else if (peek() != close) {
                return failure(std::string("expected ',' or '") + close + "'");
            }
        }
    }

    // Chooses the form of the value by its first character. `value` should be a fresh TextValue,
    // since only the fields of the form found are written and list() appends to its items.
    // Characters after the value are left for the caller to judge.
    bool parse(TextValue& value, int depth) {
        // The outermost value has depth 0 and list() adds one for each level, so depth 64 is still
        // read and 65 is refused.
        if (depth > deepest_nesting) {
            return failure("values nested too deeply");
        }
        skip_blank(true);
        value.line = line_;
        char character = peek();
        if (character == '"') {
            return quoted(value);
        }
        if (character == '&' || character == '^') {
            take();
            if (peek() != '"') {
                return failure(std::string("'") + character + "' must be followed by a string");
            }
            if (!quoted(value)) {
                return false;
            }
            // quoted() has set the kind to String, so the real kind must be written after it:
            // `&"x"` is a StringName and `^"x"` a NodePath.
            value.kind = character == '&' ? TextValue::Kind::StringName : TextValue::Kind::NodePath;
            return true;
        }
        if (character == '-' || character == '+' || (character >= '0' && character <= '9')) {
            return number(value);
        }
        if (character == '[') {
            take();
            value.kind = TextValue::Kind::Array;
            return list(value.items, ']', depth, false);
        }
        if (character == '{') {
            take();
            value.kind = TextValue::Kind::Dictionary;
            return list(value.items, '}', depth, true);
        }
        if (!identifier_start(character)) {
            return failure(at_end() ? std::string("a value is missing")
                                    : std::string("unexpected '") + character + "'");
        }
        std::string word = identifier();
        if (word == "true" || word == "false") {
            value.kind = TextValue::Kind::Bool;
            value.boolean = word == "true";
            return true;
        }
        if (word == "null" || word == "nil") {
            value.kind = TextValue::Kind::Nil;
            return true;
        }
        // Negative infinity has a word of its own because a leading '-' leads to number(), which
        // knows digits only.
        if (word == "nan" || word == "inf" || word == "inf_neg") {
            value.kind = TextValue::Kind::Float;
            value.real = word == "nan"   ? std::numeric_limits<double>::quiet_NaN()
                         : word == "inf" ? std::numeric_limits<double>::infinity()
                                         : -std::numeric_limits<double>::infinity();
            return true;
        }
        // Typed containers: Array[Type]([...]) and Dictionary[Key, Value]({...}).
        if ((word == "Array" || word == "Dictionary") && peek() == '[') {
            take();
            // The type is kept as raw text up to the first ']'; text_to_variant() finds out
            // whether it names a builtin type or a class.
            std::string type;
            while (!at_end() && peek() != ']' && peek() != '\n') {
                type += take();
            }
            if (peek() != ']') {
                return failure("the element type of " + word + " is not closed");
            }
            take();
            skip_blank(false);
            if (peek() != '(') {
                return failure("a typed " + word + " needs its values in parentheses");
            }
            take();
            // The inner container is parsed straight into `value`, so the wrapper leaves no value
            // of its own: `Array[int]([1, 2])` ends up as an Array with two items. The wrapper
            // still uses up one level of depth.
            if (!parse(value, depth + 1)) {
                return false;
            }
            skip_blank(true);
            if (peek() != ')') {
                return failure("a typed " + word + " is not closed with ')'");
            }
            take();
            bool fits = word == "Array" ? value.kind == TextValue::Kind::Array
                                        : value.kind == TextValue::Kind::Dictionary;
            if (!fits) {
                return failure("a typed " + word + " holds another kind of value");
            }
            // Only the element type of an array is kept; the types of a dictionary are checked for
            // their closing bracket and then dropped.
            if (word == "Array") {
                value.element_type = type;
            }
            return true;
        }
        skip_blank(false);
        // Any other word must be a constructor call. Whether its name is known is not decided here
        // but in text_to_variant(), so an unknown one still parses.
        if (peek() != '(') {
            return failure("unknown word \"" + word + "\"");
        }
        take();
        value.kind = TextValue::Kind::Call;
        value.text = word;
        if (word == "Object") {
            // Object(Class, "property": value, ...)
            skip_blank(true);
            TextValue name;
            name.kind = TextValue::Kind::String;
            name.text = identifier();
            if (name.text.empty()) {
                return failure("Object( needs a class name");
            }
            // The class name becomes the first item and the pairs follow it, so `Object(Node, "a",
            // ...)` fails for want of a ':' while `Object(Node, "a": 1)` gives Node, "a", 1.
            // make_object() relies on this layout.
            value.items.push_back(std::move(name));
            skip_blank(true);
            if (peek() == ',') {
                take();
            }
            return list(value.items, ')', depth, true);
        }
        return list(value.items, ')', depth, false);
    }

    std::string_view text_;
    std::string_view file_;
    std::size_t position_ = 0;
    // Counted from 1, as shown in errors and stored in sections, properties and values.
    int line_ = 1;
    std::string error_;
};

// ---- values ----------------------------------------------------------------------------------

bool numbers_of(const TextValue& value, std::size_t count, double* numbers, std::string& error) {
    // `numbers` must have room for `count` entries. The count is checked before any is written,
    // and value.text names the constructor in the error, so `Vector2(1)` reports that 2 numbers
    // were expected and 1 given.
    if (value.items.size() != count) {
        error = value.text + "( takes " + std::to_string(count) + " numbers, not " +
                std::to_string(value.items.size());
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const TextValue& item = value.items[i];
        // Integers are accepted wherever a number is, so `Vector2(1, 2.5)` mixes both kinds
        // freely.
        if (item.kind == TextValue::Kind::Int) {
            numbers[i] = static_cast<double>(item.integer);
        } else if (item.kind == TextValue::Kind::Float) {
            numbers[i] = item.real;
        } else {
            error = value.text + "( takes numbers only";
            return false;
        }
    }
    return true;
}

// Describes one constructor made of a fixed count of numbers, so that text_to_variant() can build
// all of them in one loop.
struct MathType {
    std::string_view name;
    std::uint32_t type;
    std::size_t count; // numbers in the text
    // Whether the numbers are stored as 32-bit integers; otherwise they are stored as 32-bit
    // floats.
    bool integers;
};

// The largest count here, 16, sets the size of the buffers in text_to_variant(): 16 doubles and 16
// * 4 = 64 bytes. A longer type would need both enlarged.
constexpr MathType math_types[] = {
    {"Vector2", Vector2, 2, false},
    {"Vector2i", Vector2i, 2, true},
    {"Vector3", Vector3, 3, false},
    {"Vector3i", Vector3i, 3, true},
    {"Vector4", Vector4, 4, false},
    {"Vector4i", Vector4i, 4, true},
    {"Rect2", Rect2, 4, false},
    {"Rect2i", Rect2i, 4, true},
    {"Color", Color, 4, false},
    {"Quaternion", Quaternion, 4, false},
    {"Plane", Plane, 4, false},
    {"AABB", AABB, 6, false},
    {"Transform2D", Transform2D, 6, false},
    {"Basis", Basis, 9, false},
    {"Transform3D", Transform3D, 12, false},
    {"Projection", Projection, 16, false},
};

// Describes how the flat list of numbers in a packed array's text is cut into elements and written
// as bytes.
struct PackedType {
    std::string_view name;
    std::uint32_t type;
    std::size_t per_element; // numbers per element; 0 for strings
    std::size_t number_size; // bytes per number
    bool integers;
};

// per_element * number_size is the room one element's numbers take, 3 * 4 = 12 bytes for
// PackedVector3Array. It must fit within the element_size of the engine's own packed data, because
// make_packed() writes by these figures into storage sized by that one.
constexpr PackedType packed_types[] = {
    {"PackedByteArray", PackedByteArray, 1, 1, true},
    {"PackedInt32Array", PackedInt32Array, 1, 4, true},
    {"PackedInt64Array", PackedInt64Array, 1, 8, true},
    {"PackedFloat32Array", PackedFloat32Array, 1, 4, false},
    {"PackedFloat64Array", PackedFloat64Array, 1, 8, false},
    {"PackedStringArray", PackedStringArray, 0, 0, false},
    {"PackedVector2Array", PackedVector2Array, 2, 4, false},
    {"PackedVector3Array", PackedVector3Array, 3, 4, false},
    {"PackedColorArray", PackedColorArray, 4, 4, false},
    {"PackedVector4Array", PackedVector4Array, 4, 4, false},
};

// Writes one number in the width and kind the engine stores. memcpy is used because the
// destination is a plain byte buffer with no promise of alignment.
void store_number(unsigned char* destination, double number, std::size_t size, bool integer) {
    if (integer) {
        // The fraction is cut off, so 3.7 becomes 3. A byte then keeps the lowest eight bits: 255
        // stays 255, 300 becomes 44 and -1 becomes 255.
        auto whole = static_cast<std::int64_t>(number);
        if (size == 1) {
            auto byte = static_cast<std::uint8_t>(whole);
            std::memcpy(destination, &byte, 1);
        } else if (size == 4) {
            auto narrow = static_cast<std::int32_t>(whole);
            std::memcpy(destination, &narrow, 4);
        } else {
            std::memcpy(destination, &whole, 8);
        }
    } else if (size == 4) {
        auto narrow = static_cast<float>(number);
        std::memcpy(destination, &narrow, 4);
    } else {
        std::memcpy(destination, &number, 8);
    }
}

// Checks all items first and makes the array afterwards, so a failure leaves nothing to clean up.
// No items at all give an empty array.
bool make_packed(const TextValue& value, const PackedType& packed, Variant& result,
                 std::string& error) {
    constexpr std::string_view function = "text resource";
    if (packed.per_element == 0) {
        for (const TextValue& item : value.items) {
            if (item.kind != TextValue::Kind::String) {
                error = "PackedStringArray( takes strings only";
                return false;
            }
        }
    } else if (value.items.size() % packed.per_element != 0) {
        // Seven numbers for PackedVector3Array leave 7 % 3 = 1 over and are refused; six make two
        // elements.
        error = std::string(packed.name) + "( takes numbers in groups of " +
                std::to_string(packed.per_element);
        return false;
    }
    std::vector<double> numbers(value.items.size());
    if (packed.per_element != 0 && !value.items.empty()) {
        TextValue all = value;
        all.text = std::string(packed.name);
        // The item count is passed as the expected count, so that test cannot fail and what
        // remains is the check that every item is a number.
        if (!numbers_of(all, all.items.size(), numbers.data(), error)) {
            return false;
        }
    }
    result = Variant{};
    result.type = packed.type;
    packed_make(packed.type, result.data, function);
    PackedData* data = packed_data(packed.type, result.data, function);
    std::size_t elements =
        packed.per_element == 0 ? value.items.size() : value.items.size() / packed.per_element;
    // The storage must have its final size before the loop, since at(i) hands out addresses inside
    // it that are then written to.
    data->bytes.assign(elements * data->element_size, 0);
    for (std::size_t i = 0; i < elements; ++i) {
        if (packed.per_element == 0) {
            // Each string is constructed in place in its zeroed slot.
            string_make(data->at(i), from_utf8(value.items[i].text), function);
            continue;
        }
        auto* element = static_cast<unsigned char*>(data->at(i));
        for (std::size_t k = 0; k < packed.per_element; ++k) {
            // For PackedVector3Array with i = 1 and k = 2 this takes number 1 * 3 + 2 = 5 and
            // writes it 8 bytes into the second element.
            store_number(element + k * packed.number_size, numbers[i * packed.per_element + k],
                         packed.number_size, packed.integers);
        }
    }
    return true;
}

// Expects the layout parse() gives an Object call: the class name first, then names and values in
// turn. `error` doubles as the failure flag after the loop, so it must be empty on entry, or a
// good object would be thrown away. Needs a current engine.
bool make_object(const TextValue& value, Variant& result, const ResourceResolver& resolver,
                 std::string& error) {
    Engine& engine = *Engine::current();
    const std::string& name = value.items.front().text;
    const ClassInfo* cls = engine.find_class(name);
    // A class described by the API but not instantiable is refused unless an extension stands
    // behind it. Classes without an API description pass this test.
    if (cls == nullptr ||
        (cls->api != nullptr && !cls->instantiable && cls->extension == nullptr)) {
        error = "Object(" + name + ") names no class that can be made";
        return false;
    }
    Object* object = engine.construct(*cls, "text resource");
    if (object == nullptr) {
        error = "Object(" + name + ") could not be made";
        return false;
    }
    // Starts at 1 to step over the class name. A failure leaves the loop instead of returning,
    // because the object already exists and has to be given up below.
    for (std::size_t i = 1; i + 1 < value.items.size(); i += 2) {
        if (value.items[i].kind != TextValue::Kind::String) {
            error = "Object(" + name + ") property names must be strings";
            break;
        }
        Variant property{};
        // A property's value may itself be an Object or a resource reference, so this can come
        // back into make_object().
        if (!text_to_variant(value.items[i + 1], property, resolver, error)) {
            break;
        }
        set_loaded_property(*object, value.items[i].text, property);
        // set_loaded_property() takes the value by const reference and leaves it with the caller,
        // so it is released here.
        variant_destroy(property, "text resource");
    }
    // The value holds the object's one reference; a node is held as it is.
    variant_set_object(result, object);
    if (!error.empty()) {
        variant_destroy(result, "text resource");
        // Destroying the value gives up the reference that keeps a refcounted object alive. Other
        // objects are not owned by the value and have to be destroyed by hand.
        if (!cls->refcounted) {
            engine.destroy_object(object, "text resource");
        }
        return false;
    }
    return true;
}

} // namespace

// Searches in text order, so the first of several equal keys wins. The pointer goes into
// `attributes` and is good only while that vector is unchanged.
const TextValue* TextSection::attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

std::string TextSection::text(std::string_view name, std::string otherwise) const {
    const TextValue* value = attribute(name);
    if (value == nullptr || value->kind != TextValue::Kind::String) {
        return otherwise;
    }
    return value->text;
}

// `document` is replaced only on success and `error` is written only on failure. The result owns
// its strings, so `text` may be dropped afterwards.
bool parse_text_document(std::string_view text, std::string_view file, TextDocument& document,
                         std::string& error) {
    Parser parser(text, file);
    TextDocument parsed;
    if (!parser.document(parsed)) {
        error = parser.error();
        return false;
    }
    document = std::move(parsed);
    return true;
}

// Calls itself for the items of arrays and dictionaries, and through make_object() for the
// properties of objects. The first failure inside ends the whole conversion.
bool text_to_variant(const TextValue& value, Variant& result, const ResourceResolver& resolver,
                     std::string& error) {
    constexpr std::string_view function = "text resource";
    // The old content is overwritten, not released, so `result` must not own anything when this is
    // called.
    result = Variant{};
    switch (value.kind) {
    case TextValue::Kind::Nil:
        return true;
    case TextValue::Kind::Bool:
        variant_set_boolean(result, value.boolean);
        return true;
    case TextValue::Kind::Int:
        variant_set_integer(result, value.integer);
        return true;
    case TextValue::Kind::Float:
        variant_set_real(result, value.real);
        return true;
    case TextValue::Kind::String:
        variant_set_text(result, from_utf8(value.text), function);
        return true;
    case TextValue::Kind::StringName:
        variant_set_name(result, from_utf8(value.text));
        return true;
    case TextValue::Kind::NodePath:
        result.type = NodePathType;
        node_path_make(result.data, from_utf8(value.text), function);
        return true;
    case TextValue::Kind::Array: {
        // Built in a local so that `result` stays nil when an element fails; the half-filled array
        // is then destroyed with the elements it has taken in.
        Variant made{};
        made.type = ArrayType;
        array_make(made.data, function);
        ArrayValue* array = array_value(made.data, function);
        if (!value.element_type.empty()) {
            // `Array[int]` names a builtin type and stores its number. A name that is no builtin,
            // giving a negative result, is taken as a class: the element type becomes ObjectType
            // and the class name is kept beside it.
            int builtin = variant_type_from_name(value.element_type);
            if (builtin >= 0) {
                array->shared->element_type = static_cast<std::uint32_t>(builtin);
            } else {
                array->shared->element_type = ObjectType;
                array->shared->element_class = from_utf8(value.element_type);
            }
        }
        for (const TextValue& item : value.items) {
            Variant element{};
            if (!text_to_variant(item, element, resolver, error)) {
                variant_destroy(made, function);
                return false;
            }
            // The array takes over the element as it is, so it is not destroyed here.
            array->shared->elements.push_back(element);
        }
        result = made;
        return true;
    }
    case TextValue::Kind::Dictionary: {
        Variant made{};
        made.type = DictionaryType;
        dictionary_make(made.data, function);
        DictionaryValue* dictionary = dictionary_value(made.data, function);
        for (std::size_t i = 0; i + 1 < value.items.size(); i += 2) {
            Variant key{};
            Variant entry{};
            if (!text_to_variant(value.items[i], key, resolver, error) ||
                !text_to_variant(value.items[i + 1], entry, resolver, error)) {
                // The key may already hold a value when it was the entry that failed, so it is
                // released along with the dictionary.
                variant_destroy(key, function);
                variant_destroy(made, function);
                return false;
            }
            // A repeated key keeps its first place and takes the last value: `{"a": 1, "a": 2}`
            // gives one entry with 2. The old value is released before it is overwritten, and the
            // new key is released because the stored one stays.
            if (Variant* existing = dictionary->shared->find(key)) {
                variant_destroy(*existing, function);
                *existing = entry;
                variant_destroy(key, function);
            } else {
                dictionary->shared->entries.emplace_back(key, entry);
            }
        }
        result = made;
        return true;
    }
    case TextValue::Kind::Call:
        break;
    }
    const std::string& name = value.text;
    if (name == "ExtResource" || name == "SubResource") {
        if (value.items.size() != 1 || (value.items[0].kind != TextValue::Kind::String &&
                                        value.items[0].kind != TextValue::Kind::Int)) {
            error = name + "( takes one id";
            return false;
        }
        // Ids may be written as text or as a number; the resolver gets text either way, so
        // `ExtResource(1)` and `ExtResource("1")` ask for the same thing.
        std::string id = value.items[0].kind == TextValue::Kind::String
                             ? value.items[0].text
                             : std::to_string(value.items[0].integer);
        // Callers whose text may hold no references can pass an empty resolver; a reference then
        // gives an error instead of a call to an empty std::function, which would throw.
        if (!resolver) {
            error = name + "(\"" + id + "\") cannot be used here";
            return false;
        }
        Object* object = resolver(name == "SubResource", id, error);
        if (object == nullptr) {
            // The resolver's own explanation is kept when it gives one.
            if (error.empty()) {
                error = name + "(\"" + id + "\") names nothing";
            }
            return false;
        }
        variant_set_object(result, object);
        return true;
    }
    if (name == "NodePath" || name == "StringName" || name == "String") {
        // The written-out forms of what the `^"..."`, `&"..."` and `"..."` literals give. With no
        // argument they stand for an empty text.
        if (value.items.size() > 1 ||
            (value.items.size() == 1 && value.items[0].kind != TextValue::Kind::String)) {
            error = name + "( takes one string";
            return false;
        }
        std::u32string text = value.items.empty() ? U"" : from_utf8(value.items[0].text);
        if (name == "NodePath") {
            result.type = NodePathType;
            node_path_make(result.data, std::move(text), function);
        } else if (name == "StringName") {
            variant_set_name(result, text);
        } else {
            variant_set_text(result, std::move(text), function);
        }
        return true;
    }
    if (name == "Object") {
        return make_object(value, result, resolver, error);
    }
    for (const MathType& math : math_types) {
        if (math.name != name) {
            continue;
        }
        double numbers[16] = {};
        std::size_t count = math.count;
        // Colours may leave out their alpha.
        TextValue given = value;
        // `Color(1, 0, 0)` is completed to 1, 0, 0, 1 in a copy, after which it passes the check
        // for four numbers like any other.
        if (math.type == Color && given.items.size() == 3) {
            TextValue alpha;
            alpha.kind = TextValue::Kind::Float;
            alpha.real = 1.0;
            given.items.push_back(alpha);
        }
        if (!numbers_of(given, count, numbers, error)) {
            return false;
        }
        unsigned char native[64] = {};
        for (std::size_t i = 0; i < count; ++i) {
            // Every math type is laid out here as consecutive 4-byte numbers in the order of the
            // text, so a Vector3 fills bytes 0 to 11. variant_from_native() reads them from there
            // by the type.
            store_number(native + i * 4, numbers[i], 4, math.integers);
        }
        variant_from_native(result, math.type, native, function);
        return true;
    }
    for (const PackedType& packed : packed_types) {
        if (packed.name == name) {
            return make_packed(value, packed, result, error);
        }
    }
    error = "unknown constructor " + name + "(";
    return false;
}

// Tries one way of setting after another and stops at the first that takes the value. `value`
// stays the caller's; the stores below keep copies.
void set_loaded_property(Object& object, std::string_view name, const Variant& value) {
    constexpr std::string_view function = "text resource property";
    Engine& engine = *Engine::current();
    // Metadata goes to a store of its own ahead of the extension and the setters. The prefix has
    // nine characters, so "metadata/note" is stored under "note".
    if (name.starts_with("metadata/")) {
        Variant& slot = object.meta[std::string(name.substr(9))];
        // The slot may hold an earlier value, which has to be released before the copy overwrites
        // it.
        variant_destroy(slot, function);
        variant_copy(slot, value, function);
        return;
    }
    if (object.instance != nullptr && object.instance_class != nullptr &&
        object.instance_class->extension != nullptr &&
        object.instance_class->extension->info.set != nullptr) {
        void* text = nullptr;
        name_make(&text, from_utf8(name));
        bool taken = object.instance_class->extension->info.set(object.instance, &text, &value);
        // The name was made for this one call, so it is released whether or not the callback took
        // the property.
        engine.names.release(static_cast<NameEntry*>(text), function);
        if (taken) {
            return;
        }
    }
    // Walks from the object's native class up through its parents, so the nearest class that
    // declares the property is tried first.
    for (const ClassInfo* cls = object.cls->native(); cls != nullptr; cls = cls->parent) {
        if (cls->api == nullptr) {
            continue;
        }
        for (const ApiProperty& property : cls->api->properties) {
            // Properties with an index are passed over: their setter expects the index as an extra
            // argument, and the call below passes the value alone.
            if (property.name != name || property.setter.empty() || property.index >= 0) {
                continue;
            }
            const ApiMethod* setter = engine.api.find_method(*cls->api, property.setter);
            if (setter == nullptr) {
                break;
            }
            const MethodBind* bind =
                engine.method_bind(cls->name, property.setter, setter->hash, function);
            // A setter without behaviour would lose the value, so the search goes on. The break
            // leaves only the inner loop; the parent classes are still tried, and after them the
            // ways further down.
            if (bind == nullptr || !bind->behaviour) {
                break;
            }
            const Variant* arguments[] = {&value};
            Variant ignored{};
            gdx::CallError error{};
            engine.call(*bind, &object, arguments, ignored, error);
            // A setter may still give something back, which must be released although nobody reads
            // it.
            variant_destroy(ignored, function);
            return;
        }
    }
    // Properties a class serves by name only (a curve's `_data`, a tree's parameters, which the
    // scene declares by listing them) take their own path.
    engine.world->loading_scene_values = true;
    const bool taken = engine.set_by_name(object, name, value);
    // The flag is lowered before the result is looked at, so it covers this one call and not later
    // sets by other code.
    engine.world->loading_scene_values = false;
    if (taken) {
        return;
    }
    // Nothing took the value, so it is kept under its name, replacing any earlier one.
    Variant& slot = object.properties[std::string(name)];
    variant_destroy(slot, function);
    variant_copy(slot, value, function);
    if (engine.world) {
        // A value stored this way ran no setter, so the space is told here that the object has
        // changed.
        engine.world->space().changed(&object);
    }
}

} // namespace fakeengine
