// Threaded resource loading through the ResourceLoader singleton.
#include "pkg/controller/threaded.h"

#include "classdb/ResourceLoader/ResourceLoader.h"
#include "internal/convert/engine.h"
#include "pkg/nodes/nodes.h"
#include "pkg/nodes/value.h"

namespace pkg::controller {

std::int64_t RequestThreaded(std::string_view path, std::string_view typeHint) {
    // The number goes on to the loading queue, which reports it by the code's text.
    const gd::Result<void> requested =
        gd::ResourceLoader::singleton().load_threaded_request(path, typeHint, false);
    return requested ? 0 : static_cast<std::int64_t>(gd::ErrorCode::Code::Failed);
}

LoadPoll PollThreaded(std::string_view path) {
    nodes::Value progress(gd::convert::MakeEmpty(gd::Type::Array));
    const auto status = gd::ResourceLoader::singleton().load_threaded_get_status(
        path, progress.As<gd::api::Array>());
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
    const gd::Resource resource = gd::ResourceLoader::singleton().load_threaded_get(path);
    return nodes::Cast<gd::PackedScene>(resource);
}

} // namespace pkg::controller
