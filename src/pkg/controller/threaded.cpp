// Threaded resource loading through the ResourceLoader singleton.
#include "pkg/controller/threaded.h"

#include "classdb/ResourceLoader/ResourceLoader.h"
#include "pkg/nodes/nodes.h"
#include "variant/as.h"

namespace pkg::controller {

gd::Result<void> RequestThreaded(std::string_view path, std::string_view typeHint) {
    return gd::ResourceLoader::singleton().load_threaded_request(path, typeHint, false);
}

LoadPoll PollThreaded(std::string_view path) {
    // The engine fills the array it is given with the progress; it must have storage of its own
    // to see the engine's writes.
    gd::Array::Contains<gd::Any> progress = gd::Array::New<gd::Any>();
    const auto status = gd::ResourceLoader::singleton().load_threaded_get_status(path, progress);
    LoadPoll poll{static_cast<std::int64_t>(status), 0};
    if (progress.Len() > 0) {
        const gd::Any first = progress.Index(0);
        if (first.Type() == gd::Type::Float) {
            poll.progress = gd::As<double>(first);
        }
    }
    return poll;
}

gd::PackedScene TakeThreadedScene(std::string_view path) {
    const gd::Resource resource = gd::ResourceLoader::singleton().load_threaded_get(path);
    return gd::Object::Cast<gd::PackedScene>(resource);
}

} // namespace pkg::controller
