// Engine values as JSON text, for the decoders that read what scripts hand over: a script's
// dictionary goes through the same JSON reader as the server's message would.
#pragma once

#include "internal/base/result.h"
#include "internal/convert/convert.h"
#include "internal/json/writer.h"

#include <string>

namespace gd::convert {

// Appends the JSON of an engine value (borrowed): Nil, truth values, integers, finite floats,
// text and names, Arrays, and Dictionaries keyed by text, nested at most 32 deep. False for any
// other value (objects, vectors, NaN), after which `out` holds an unusable document.
bool WriteJson(json::Writer& out, const Raw& raw);

// The compact JSON of a library value as the engine would hold it; an error for a value JSON
// has no form for.
template <Convertible T>
Result<std::string> JsonOf(const T& value) {
    Owned raw = Traits<T>::Put(value);
    std::string text;
    json::Writer writer(text);
    if (!WriteJson(writer, raw.raw()) || !writer.ok()) {
        return Error("json: the value holds something JSON has no form for");
    }
    return text;
}

} // namespace gd::convert
