// Registration of GoTestPreviews.
#include "pkg/tools/previews/registered.h"

namespace pkg::tools::previews {

gd::gdclass::ClassDescription GoTestPreviews::describe() {
    gd::gdclass::Describe<GoTestPreviews> describe("GoTestPreviews", "Control");
    return nodes::VirtualMethod(describe.Tool(), "Ready", &GoTestPreviews::Ready).Done();
}

void GoTestPreviews::Ready() {
    generator_.Attach(Super());
    generator_.Ready();
}

} // namespace pkg::tools::previews
