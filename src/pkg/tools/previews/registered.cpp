// Registration of GoTestPreviews.
#include "pkg/tools/previews/registered.h"

namespace pkg::tools::previews {

gd::gdclass::ClassDescription GoTestPreviews::describe() {
    return gd::gdclass::Describe<GoTestPreviews>("GoTestPreviews", "Control")
        .Tool()
        // Run on the ready notification, and callable by name as "ready".
        .Virtual("Ready", &GoTestPreviews::Ready)
        .Method("Ready", &GoTestPreviews::Ready)
        .Done();
}

void GoTestPreviews::Ready() {
    generator_.Attach(Super());
    generator_.Ready();
}

} // namespace pkg::tools::previews
