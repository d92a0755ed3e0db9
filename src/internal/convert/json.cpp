// Engine values written as JSON, walking containers in place.
#include "internal/convert/json.h"

#include <cmath>

namespace gd::convert {

namespace {

// Deep enough for any table a script builds, shallow enough that a dictionary holding itself
// ends here rather than in the stack's end.
constexpr int kDeepestJson = 32;

bool AppendJson(json::Writer& out, Raw raw, int depth) {
    if (depth > kDeepestJson) {
        return false;
    }
    switch (TypeOf(raw)) {
    case gd::Type::Nil:
        out.Null();
        return true;
    case gd::Type::Bool:
        out.Bool(ToNative<bool>(gd::Type::Bool, raw));
        return true;
    case gd::Type::Int:
        out.Integer(ToNative<std::int64_t>(gd::Type::Int, raw));
        return true;
    case gd::Type::Float: {
        const double number = ToNative<double>(gd::Type::Float, raw);
        if (!std::isfinite(number)) {
            return false;
        }
        out.Float64(number);
        return true;
    }
    case gd::Type::String:
    case gd::Type::StringName:
        out.String(TextOf(raw));
        return true;
    case gd::Type::Array: {
        out.BeginArray();
        const std::int64_t size = SizeOf(gd::Type::Array, raw);
        for (std::int64_t index = 0; index < size; ++index) {
            if (!AppendJson(out, ElementAt(raw, index), depth + 1)) {
                return false;
            }
        }
        out.EndArray();
        return true;
    }
    case gd::Type::Dictionary: {
        out.BeginObject();
        // Owned, so an abort on the way still gives the key list back.
        Owned keys = gd::convert::Keys(raw);
        const std::int64_t size = SizeOf(gd::Type::Array, keys.raw());
        for (std::int64_t index = 0; index < size; ++index) {
            const Raw key = ElementAt(keys.raw(), index);
            const gd::Type key_type = TypeOf(key);
            if (key_type != gd::Type::String && key_type != gd::Type::StringName) {
                return false;
            }
            out.Key(TextOf(key));
            if (!AppendJson(out, EntryAt(raw, key), depth + 1)) {
                return false;
            }
        }
        out.EndObject();
        return true;
    }
    default:
        return false;
    }
}

} // namespace

bool WriteJson(json::Writer& out, const Raw& raw) {
    return AppendJson(out, raw, 0);
}

} // namespace gd::convert
