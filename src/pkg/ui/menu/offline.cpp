// The offline peer made through the engine's class database and handed to the tree's multiplayer.
#include "pkg/ui/menu/offline.h"

#include "classdb/MultiplayerAPI/MultiplayerAPI.h"
#include "classdb/RefCounted/RefCounted.h"
#include "classdb/SceneTree/SceneTree.h"
#include "internal/classcall.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/host.h"
#include "pkg/nodes/nodes.h"

namespace pkg::ui::menu {

namespace gdx = gd::gdextension;

gd::OfflineMultiplayerPeer NewOfflinePeer() {
    gdx::StringName name = gdx::Host.Strings.Intern.UTF8(gd::OfflineMultiplayerPeer::class_name);
    void* object = gdx::Host.Objects.Make(name);
    gd::convert::DestroyNative(gd::Type::StringName, &name);
    if (object == nullptr) {
        return {};
    }
    // A new reference-counted object starts with a count its first holder must claim; claimed
    // here, the library's reference is a real one and the engine's later holders add their own.
    (void)gd::RefCounted(gd::gdreference::RawObject(object)).init_ref();
    return gd::OfflineMultiplayerPeer(
        gd::internal::PointerWithOwnershipTransferredToLibrary(object));
}

void LeaveServer(const gd::Node& node) {
    const gd::MultiplayerAPI multiplayer = nodes::Tree(node).get_multiplayer("");
    if (multiplayer.is_null()) {
        return;
    }
    multiplayer.set_multiplayer_peer(NewOfflinePeer());
}

} // namespace pkg::ui::menu
