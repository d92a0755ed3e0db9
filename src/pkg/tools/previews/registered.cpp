// Registration of GoTestPreviews.
#include "pkg/tools/previews/registered.h"

namespace pkg::tools::previews {

gd::gdclass::ClassDescription GoTestPreviews::describe() {
    return gd::gdclass::Describe<GoTestPreviews>("GoTestPreviews", "Control")
        .Tool()
        .Method("Ready", &GoTestPreviews::Ready)
        .Done();
}

void GoTestPreviews::Ready() {
    generator_.Attach(Super());
    generator_.Ready();
}

} // namespace pkg::tools::previews
