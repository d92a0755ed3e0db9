// The offline peer made through the engine's class database and handed to the tree's multiplayer.
#include "pkg/ui/menu/offline.h"

#include "classdb/MultiplayerAPI/MultiplayerAPI.h"
#include "classdb/SceneTree/SceneTree.h"
#include "pkg/nodes/nodes.h"
#include "variant/Object/Object.h"

namespace pkg::ui::menu {

gd::OfflineMultiplayerPeer NewOfflinePeer() {
    return gd::Object::Make<gd::OfflineMultiplayerPeer>();
}

void LeaveServer(const gd::Node& node) {
    const gd::MultiplayerAPI multiplayer = nodes::Tree(node).get_multiplayer("");
    if (multiplayer.is_null()) {
        return;
    }
    multiplayer.set_multiplayer_peer(NewOfflinePeer());
}

} // namespace pkg::ui::menu
