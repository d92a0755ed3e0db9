// Instances the rest of the library uses most, compiled once here.
#include "variant/Array/Array.h"

#include "variant/Array/algorithms.h"

namespace gd::Array {

template class Contains<gd::Any>;
template class Contains<std::uint8_t>;
template class Contains<std::int32_t>;
template class Contains<std::int64_t>;
template class Contains<float>;
template class Contains<double>;

} // namespace gd::Array
