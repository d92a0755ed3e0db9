// Codecs of text, booleans, floating-point numbers and times, and the record codec.
#include "internal/json/codec.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace gd::json {

namespace {

// Maps only A to Z. Other bytes pass through unchanged, so UTF-8 letters outside ASCII match only
// when their bytes are identical.
constexpr char FoldAscii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) noexcept {
    // Equal lengths are also what keeps the index valid for both texts below.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

class StringCodec final : public ScalarCodec {
public:
    StringCodec() noexcept : ScalarCodec(Shape::Scalar, "string") {}
    Problem ReadString(void* value, std::string&& text) const override {
        *static_cast<std::string*>(value) = std::move(text);
        return Problem::None;
    }
    void Write(const void* value, Writer& out) const override {
        out.String(*static_cast<const std::string*>(value));
    }
    bool IsEmpty(const void* value) const override {
        return static_cast<const std::string*>(value)->empty();
    }
};

class BoolCodec final : public ScalarCodec {
public:
    BoolCodec() noexcept : ScalarCodec(Shape::Scalar, "bool") {}
    Problem ReadBool(void* value, bool flag) const override {
        *static_cast<bool*>(value) = flag;
        return Problem::None;
    }
    void Write(const void* value, Writer& out) const override {
        out.Bool(*static_cast<const bool*>(value));
    }
    bool IsEmpty(const void* value) const override { return !*static_cast<const bool*>(value); }
};

// Whether a well-formed JSON number has a magnitude of at least 1; tells an overflow from an
// underflow when the text does not fit the target width.
bool AtLeastOne(std::string_view literal) noexcept {
    // Finds the decimal order of the first nonzero digit, adds the exponent and tests the sign of
    // the sum. For 0.05e2 the order is -2, the sum is 0 and the answer is true; for 0.05e1 the sum
    // is -1 and the answer is false.
    std::size_t i = 0;
    if (i < literal.size() && literal[i] == '-') {
        ++i;
    }
    // False past the end as well, so the loops below need no bounds check of their own.
    const auto digit = [&](std::size_t at) {
        return at < literal.size() && literal[at] >= '0' && literal[at] <= '9';
    };
    long long order = 0;
    bool nonzero = false;
    int integer_digits = 0;
    for (; digit(i); ++i) {
        if (nonzero || literal[i] != '0') {
            nonzero = true;
            ++integer_digits;
        }
    }
    // A nonzero integer part settles the order without looking at the fraction: 250.7 has three
    // integer digits, so order 2.
    if (nonzero) {
        order = integer_digits - 1;
    } else if (i < literal.size() && literal[i] == '.') {
        ++i;
        long long zeros = 0;
        for (; digit(i) && literal[i] == '0'; ++i) {
            ++zeros;
        }
        if (!digit(i)) {
            return false; // the number is zero
        }
        // The first nonzero decimal sits just after the skipped zeros: 0.05 skips one, which gives
        // -2.
        order = -(zeros + 1);
    } else {
        // A zero integer part without a fraction, such as 0e5, is zero whatever its exponent.
        return false;
    }
    const std::size_t mark = literal.find_first_of("eE");
    if (mark == std::string_view::npos) {
        return order >= 0;
    }
    std::size_t at = mark + 1;
    bool negative = false;
    if (at < literal.size() && (literal[at] == '-' || literal[at] == '+')) {
        negative = literal[at] == '-';
        ++at;
    }
    long long exponent = 0;
    for (; digit(at); ++at) {
        // Digits stop counting once the value reaches 1000000000, so a very long exponent cannot
        // overflow but keeps its sign and stays huge.
        exponent = exponent < 1000000000 ? exponent * 10 + (literal[at] - '0') : exponent;
    }
    return order + (negative ? -exponent : exponent) >= 0;
}

// Reads the number text straight into the target width: a float32 is rounded once, from the
// decimal text, never by way of a double. Too large a magnitude is an error; one too small for
// the width reads as zero of the same sign.
template <typename Float>
Problem ParseFloat(std::string_view literal, Float& result) {
    // Parsed into a local, so a failed read leaves the caller's value as it was.
    Float number{};
    const char* last = literal.data() + literal.size();
    const std::from_chars_result parsed = std::from_chars(literal.data(), last, number);
    // from_chars reports overflow and underflow with the same code and leaves the number unset, so
    // the text has to tell them apart: 1e400 is refused, while -1e-400 becomes -0.
    if (parsed.ec == std::errc::result_out_of_range && parsed.ptr == last) {
        if (AtLeastOne(literal)) {
            return Problem::OutOfRange;
        }
        result = literal[0] == '-' ? -Float{0} : Float{0};
        return Problem::None;
    }
    // Text left over after a valid prefix is refused too.
    if (parsed.ec != std::errc{} || parsed.ptr != last) {
        return Problem::Invalid;
    }
    result = number;
    return Problem::None;
}

template <typename Float>
class FloatCodec final : public ScalarCodec {
public:
    FloatCodec() noexcept
        : ScalarCodec(Shape::Scalar, sizeof(Float) == 4 ? "float32" : "float64") {}
    // Cannot go out of range, as even the largest 64-bit integer is far below the float32 maximum,
    // but it may round: 16777217 becomes 16777216 in a float32.
    Problem ReadInteger(void* value, std::int64_t number) const override {
        *static_cast<Float*>(value) = static_cast<Float>(number);
        return Problem::None;
    }
    Problem ReadUnsigned(void* value, std::uint64_t number) const override {
        *static_cast<Float*>(value) = static_cast<Float>(number);
        return Problem::None;
    }
    Problem ReadFloat(void* value, std::string_view literal) const override {
        return ParseFloat(literal, *static_cast<Float*>(value));
    }
    void Write(const void* value, Writer& out) const override {
        // Each width has its own writer call, so a float32 is not widened to a double here.
        if constexpr (sizeof(Float) == 4) {
            out.Float32(*static_cast<const Float*>(value));
        } else {
            out.Float64(*static_cast<const Float*>(value));
        }
    }
    bool IsEmpty(const void* value) const override {
        // Negative zero compares equal to 0 and counts as empty; NaN does not.
        return *static_cast<const Float*>(value) == 0;
    }
};

class TimeCodec final : public ScalarCodec {
public:
    TimeCodec() noexcept : ScalarCodec(Shape::Scalar, "time") {}
    Problem ReadString(void* value, std::string&& text) const override {
        Result<Time> parsed = Time::Parse(text);
        // Returns before the assignment, so unparsable text leaves the earlier time in place.
        if (!parsed) {
            return Problem::Invalid;
        }
        *static_cast<Time*>(value) = parsed.value();
        return Problem::None;
    }
    void Write(const void* value, Writer& out) const override {
        std::string text;
        if (!static_cast<const Time*>(value)->AppendTo(text)) {
            // The key may already be written, so null takes the value's place. Anything AppendTo
            // left in the local text is dropped.
            out.Null();
            out.Fail();
            return;
        }
        out.String(text);
    }
    // A time field is therefore written even when it is marked omit-empty.
    bool IsEmpty(const void*) const override { return false; }
};

} // namespace

const ScalarCodec& CodecFor<std::string>::Get() {
    // Built on the first call and kept until exit. Field descriptions store the codec's address,
    // so it has to stay the same object for as long as they are used.
    static const StringCodec codec;
    return codec;
}

const ScalarCodec& CodecFor<bool>::Get() {
    static const BoolCodec codec;
    return codec;
}

const ScalarCodec& CodecFor<float>::Get() {
    static const FloatCodec<float> codec;
    return codec;
}

const ScalarCodec& CodecFor<double>::Get() {
    static const FloatCodec<double> codec;
    return codec;
}

const ScalarCodec& CodecFor<Time>::Get() {
    static const TimeCodec codec;
    return codec;
}

const FieldInfo* RecordCodec::Find(std::string_view key) const noexcept {
    for (const FieldInfo& field : fields_) {
        if (field.key == key) {
            return &field;
        }
    }
    // Starts only after the exact pass has failed for every field. With fields ID and id in that
    // order, the key id finds the second, while Id finds the first.
    for (const FieldInfo& field : fields_) {
        if (EqualIgnoringCase(field.key, key)) {
            return &field;
        }
    }
    return nullptr;
}

void RecordCodec::Write(const void* value, Writer& out) const {
    out.BeginObject();
    for (const FieldInfo& field : fields_) {
        const void* member = field.Address(value);
        // Tested before the key is written, since a key must be followed by a value.
        if (field.omit_empty && field.codec->IsEmpty(member)) {
            continue;
        }
        out.Key(field.key);
        field.codec->Write(member, out);
    }
    out.EndObject();
}

} // namespace gd::json
