// Leaving the server: the menus replace the scene tree's multiplayer peer with an offline one.
#pragma once

#include "classdb/Node/Node.h"
#include "classdb/OfflineMultiplayerPeer/OfflineMultiplayerPeer.h"

namespace pkg::ui::menu {

// A new offline peer, the library's reference to it the only one.
gd::OfflineMultiplayerPeer NewOfflinePeer();

// The multiplayer of the node's scene tree gets a new offline peer, which closes the connection
// the old peer held.
void LeaveServer(const gd::Node& node);

} // namespace pkg::ui::menu
