// The untyped dictionary instantiated once here, so the templates compile with the library.
#include "variant/Dictionary/Dictionary.h"

namespace gd::Dictionary {

template class Map<gd::Any, gd::Any>;
template class LocalFirst<gd::Any, gd::Any>;
template class TypedView<gd::Any, gd::Any>;

} // namespace gd::Dictionary
