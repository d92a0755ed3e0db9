// IsQueuedForDeletion through the Object method of the generated wrapper.
#include "classdb/Node/extra.h"

#include "classdb/Node/Node.h"

namespace gd::classdb::Node {

bool IsQueuedForDeletion(const gd::Node& node) {
    return node.is_queued_for_deletion();
}

} // namespace gd::classdb::Node
