// Threaded resource loading through the ResourceLoader singleton.
#include "pkg/controller/threaded.h"

#include "classdb/ResourceLoader/ResourceLoader.h"
#include "internal/convert/engine.h"
#include "pkg/nodes/nodes.h"
#include "pkg/nodes/value.h"

namespace pkg::controller {

std::int64_t RequestThreaded(std::string_view path, std::string_view typeHint) {
    nodes::Value text = nodes::Value::String(path);
    nodes::Value hint = nodes::Value::String(typeHint);
    const gd::api::Error error = gd::ResourceLoader::singleton().load_threaded_request(
        text.As<gd::api::String>(), hint.As<gd::api::String>(), false);
    return static_cast<std::int64_t>(error);
}

LoadPoll PollThreaded(std::string_view path) {
    nodes::Value text = nodes::Value::String(path);
    nodes::Value progress(gd::convert::MakeEmpty(gd::Type::Array));
    const auto status = gd::ResourceLoader::singleton().load_threaded_get_status(
        text.As<gd::api::String>(), progress.As<gd::api::Array>());
    LoadPoll poll{static_cast<std::int64_t>(status), 0};
    if (gd::convert::SizeOf(gd::Type::Array, progress.raw()) > 0) {
        const gd::convert::Raw first = gd::convert::ElementAt(progress.raw(), 0);
        if (gd::convert::TypeOf(first) == gd::Type::Float) {
            poll.progress = gd::convert::ToNative<double>(gd::Type::Float, first);
        }
    }
    return poll;
}

gd::PackedScene TakeThreadedScene(std::string_view path) {
    nodes::Value text = nodes::Value::String(path);
    const gd::Resource resource =
        gd::ResourceLoader::singleton().load_threaded_get(text.As<gd::api::String>());
    return nodes::Cast<gd::PackedScene>(resource);
}

} // namespace pkg::controller
