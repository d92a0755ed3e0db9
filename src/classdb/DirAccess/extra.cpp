// Listing an engine directory entry by entry.
#include "classdb/DirAccess/extra.h"

namespace gd::classdb::DirAccess {

namespace {

class EndListing {
public:
    explicit EndListing(DirectoryCalls& directory) noexcept : directory_(directory) {}
    ~EndListing() { directory_.ListDirEnd(); }
    EndListing(const EndListing&) = delete;
    EndListing& operator=(const EndListing&) = delete;

private:
    DirectoryCalls& directory_;
};

} // namespace

std::error_code Iter(DirectoryCalls& directory,
                     const std::function<bool(std::string_view name)>& consumer) {
    // A refused listing would otherwise read as an empty directory.
    if (const std::int64_t code = directory.ListDirBegin(); code != 0) {
        return FileAccess::ConvertEngineError(code);
    }
    const EndListing end(directory);
    for (std::string name = directory.GetNext(); !name.empty(); name = directory.GetNext()) {
        if (!consumer(name)) {
            break;
        }
    }
    return {};
}

} // namespace gd::classdb::DirAccess
