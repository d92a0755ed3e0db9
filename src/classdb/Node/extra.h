// Whether the engine has queued a node for deletion.
#pragma once

#include "classdb/Node/declaration.h"

namespace gd::classdb::Node {

// Aborts with the invalid-reference message for a null or deleted node.
bool IsQueuedForDeletion(const gd::Node& node);

} // namespace gd::classdb::Node
