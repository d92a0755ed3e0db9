// Whether bytes lie in the read-only data of the module the library is linked into: such bytes
// never change and stay in place while the module is loaded, so text over them may be wrapped
// without a copy and interned.
#pragma once

namespace gd::String {

// True when `address` lies in a section or segment of this module that the loader maps without
// write access. The stack, the heap and writable static data never do.
bool InConstantData(const void* address) noexcept;

} // namespace gd::String
