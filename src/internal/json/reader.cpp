// The one reader of described values: nlohmann-json's event parser feeding a stack of targets.
#include "internal/json/json.h"

#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace gd::json {

namespace {

using Json = nlohmann::json;

// Events arrive in document order, so a later duplicate key wins, as it would when read by
// the server's own decoder.
class Reader {
public:
    Reader(const Codec& codec, void* value, bool lenient)
        : root_codec_(&codec), root_value_(value), lenient_(lenient) {
        frames_.reserve(8);
    }

    const std::string& error() const noexcept { return error_; }

    bool null() {
        Target target = Next();
        if (target.codec == nullptr) {
            return true;
        }
        switch (target.codec->shape()) {
        case Shape::Reference:
            static_cast<const ReferenceCodec*>(target.codec)->Reset(target.value);
            break;
        case Shape::List:
            static_cast<const ListCodec*>(target.codec)->Clear(target.value);
            break;
        case Shape::Map:
            static_cast<const MapCodec*>(target.codec)->Clear(target.value);
            break;
        case Shape::Scalar:
        case Shape::Record:
            break;
        }
        return true;
    }

    bool boolean(bool flag) {
        return Scalar("bool", "", [&](const ScalarCodec& codec, void* value) {
            return codec.ReadBool(value, flag);
        });
    }
    bool number_integer(Json::number_integer_t number) {
        return Whole(number, &ScalarCodec::ReadInteger);
    }
    bool number_unsigned(Json::number_unsigned_t number) {
        return Whole(number, &ScalarCodec::ReadUnsigned);
    }
    bool number_float(Json::number_float_t, const Json::string_t& literal) {
        return Scalar("number", literal, [&](const ScalarCodec& codec, void* value) {
            return codec.ReadFloat(value, literal);
        });
    }
    bool string(Json::string_t& text) {
        // A codec that refuses the text leaves it in place for the message.
        return Scalar("string", text, [&](const ScalarCodec& codec, void* value) {
            return codec.ReadString(value, std::move(text));
        });
    }
    bool binary(Json::binary_t&) { return Mismatch("binary", nullptr); }

    bool start_object(std::size_t) {
        const std::optional<Target> target = Open();
        if (!target) {
            return true;
        }
        if (target->codec->shape() == Shape::Record) {
            return Push(*target);
        }
        if (target->codec->shape() == Shape::Map) {
            static_cast<const MapCodec*>(target->codec)->Clear(target->value);
            return Push(*target);
        }
        return Mismatch("object", target->codec) && SkipContainer();
    }

    bool key(Json::string_t& name) {
        Frame& frame = frames_.back();
        if (frame.codec == nullptr) {
            return true;
        }
        if (frame.codec->shape() == Shape::Map) {
            const auto* map = static_cast<const MapCodec*>(frame.codec);
            frame.pending = {&map->value(), map->Insert(frame.value, std::move(name))};
            frame.key = {};
            return true;
        }
        const auto* record = static_cast<const RecordCodec*>(frame.codec);
        const FieldInfo* field = record->Find(name);
        if (field == nullptr) {
            frame.pending = {};
        } else {
            frame.pending = {field->codec, field->Address(frame.value)};
            frame.key = field->key;
        }
        return true;
    }

    bool end_object() { return End(); }

    bool start_array(std::size_t) {
        const std::optional<Target> target = Open();
        if (!target) {
            return true;
        }
        if (target->codec->shape() == Shape::List) {
            static_cast<const ListCodec*>(target->codec)->Clear(target->value);
            return Push(*target);
        }
        return Mismatch("array", target->codec) && SkipContainer();
    }

    bool end_array() { return End(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& problem) {
        if (error_.empty()) {
            error_ = std::string("json: ") + problem.what();
        }
        return false;
    }

private:
    struct Target {
        const Codec* codec = nullptr;
        void* value = nullptr;
    };

    // One open object or array: a record, list or map being filled, or (codec null) one being
    // skipped, with `depth` counting the containers nested inside it.
    struct Frame {
        const Codec* codec = nullptr;
        void* value = nullptr;
        Target pending{};
        std::string_view key{};
        std::size_t depth = 0;
    };

    bool skipping() const noexcept {
        return !frames_.empty() && frames_.back().codec == nullptr && frames_.back().depth > 0;
    }

    // Where the value now arriving goes; a null codec means it is not stored.
    Target Next() {
        if (frames_.empty()) {
            Target root{root_codec_, root_value_};
            root_codec_ = nullptr;
            return root;
        }
        Frame& frame = frames_.back();
        if (frame.codec == nullptr) {
            return {};
        }
        if (frame.codec->shape() == Shape::List) {
            const auto* list = static_cast<const ListCodec*>(frame.codec);
            return {&list->element(), list->Append(frame.value)};
        }
        Target target = frame.pending;
        frame.pending = {};
        return target;
    }

    // A value arriving for a reference fills a new record, list or scalar behind it.
    static Target Resolve(Target target) {
        while (target.codec != nullptr && target.codec->shape() == Shape::Reference) {
            const auto* reference = static_cast<const ReferenceCodec*>(target.codec);
            target = {&reference->target(), reference->Make(target.value)};
        }
        return target;
    }

    // An object or array starting: counted into the container being skipped, or skipped itself
    // when it is not stored; otherwise the target it fills, which the caller checks and pushes.
    std::optional<Target> Open() {
        Target target = Resolve(Next());
        if (skipping()) {
            ++frames_.back().depth;
            return std::nullopt;
        }
        if (target.codec == nullptr) {
            frames_.push_back(Frame{.depth = 1});
            return std::nullopt;
        }
        return target;
    }

    // In lenient reading, a container that does not fit its field is passed over whole.
    bool SkipContainer() {
        frames_.push_back(Frame{.depth = 1});
        return true;
    }

    bool Push(Target target) {
        frames_.push_back(Frame{.codec = target.codec, .value = target.value});
        return true;
    }

    template <typename Number>
    bool Whole(Number number, Problem (ScalarCodec::*read)(void*, Number) const) {
        char digits[24];
        const std::string_view literal(digits,
                                       std::to_chars(digits, digits + sizeof digits, number).ptr);
        return Scalar("number", literal, [&](const ScalarCodec& codec, void* value) {
            return (codec.*read)(value, number);
        });
    }

    template <typename Store>
    bool Scalar(std::string_view kind, std::string_view literal, Store store) {
        Target target = Next();
        if (target.codec == nullptr) {
            return true;
        }
        target = Resolve(target);
        if (target.codec->shape() != Shape::Scalar) {
            return Mismatch(kind, target.codec);
        }
        switch (store(*static_cast<const ScalarCodec*>(target.codec), target.value)) {
        case Problem::None:
            return true;
        case Problem::WrongType:
            return Mismatch(kind, target.codec);
        case Problem::OutOfRange:
            return Fail("number " + std::string(literal) + " out of range", target.codec);
        case Problem::Invalid:
            return Fail("invalid value \"" + std::string(literal) + "\"", target.codec);
        }
        return true;
    }

    bool End() {
        Frame& frame = frames_.back();
        if (frame.codec == nullptr && frame.depth > 1) {
            --frame.depth;
            return true;
        }
        frames_.pop_back();
        return true;
    }

    std::string Where(const Codec* codec) const {
        std::string where;
        for (const Frame& frame : frames_) {
            if (!frame.key.empty()) {
                where += where.empty() ? "" : ".";
                where += frame.key;
            }
        }
        std::string text = where.empty() ? std::string("value") : "field \"" + where + "\"";
        if (codec != nullptr) {
            text += " of type ";
            text += codec->type_name();
        }
        return text;
    }

    bool Mismatch(std::string_view kind, const Codec* codec) {
        return Report("json: cannot read " + std::string(kind) + " into " + Where(codec));
    }

    bool Fail(const std::string& what, const Codec* codec) {
        return Report("json: " + what + " for " + Where(codec));
    }

    // Strict reading stops at the problem; lenient reading keeps the first and goes on, the
    // value that caused it left unstored.
    bool Report(std::string message) {
        if (error_.empty()) {
            error_ = std::move(message);
        }
        if (lenient_ && !frames_.empty() && frames_.back().codec != nullptr &&
            frames_.back().codec->shape() == Shape::List) {
            // The element was added for the value; a value passed over leaves no zero behind.
            static_cast<const ListCodec*>(frames_.back().codec)->RemoveLast(frames_.back().value);
        }
        return lenient_;
    }

    const Codec* root_codec_;
    void* root_value_;
    bool lenient_;
    std::vector<Frame> frames_;
    std::string error_;
};

} // namespace

Result<void> ReadInto(std::string_view text, const Codec& codec, void* value) {
    Reader reader(codec, value, false);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &reader);
    if (!ok) {
        return Error(reader.error().empty() ? std::string("json: malformed input")
                                            : reader.error());
    }
    return {};
}

namespace {

// Only the syntax: records nothing, so any depth of nesting costs no memory beyond the parser's
// own state stack, and the first fault gives the message.
class SyntaxCheck {
public:
    const std::string& error() const noexcept { return error_; }
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(Json::string_t&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& problem) {
        error_ = std::string("json: ") + problem.what();
        return false;
    }

private:
    std::string error_;
};

} // namespace

Result<void> ReadLenientInto(std::string_view text, const Codec& codec, void* value) {
    SyntaxCheck check;
    if (!Json::sax_parse(text.begin(), text.end(), &check)) {
        return Error(check.error().empty() ? std::string("json: malformed input") : check.error());
    }
    Reader reader(codec, value, true);
    (void)Json::sax_parse(text.begin(), text.end(), &reader);
    if (!reader.error().empty()) {
        return Error(reader.error());
    }
    return {};
}

bool WriteInto(std::string& out, const Codec& codec, const void* value, std::string_view indent) {
    Writer writer(out, indent);
    codec.Write(value, writer);
    return writer.ok();
}

} // namespace gd::json
