// GoPlayer's registration, its wiring on ready, its per-frame keys and the input states' view of
// the player.
#include "classdb/Input/Input.h"
#include "pkg/api/api.h"
#include "pkg/rpc/rpc.h"
#include "pkg/scenes/players/player/player.h"
#include "variant/Error/Error.h"

#include <bit>
#include <cstdio>
#include <functional>

namespace pkg::scenes::players::player {

namespace {

using MouseMode = gd::enums::Input::MouseMode;

// The engine's multiplayer always gives the server peer id 1.
constexpr std::int32_t kServerPeer = 1;

// The live game value of class T behind an object id, or null once its node is gone: the
// children's signals may fire after one of the wired children was freed.
template <typename T>
T* Live(std::uint64_t id) {
    return gd::Object::Find<T>(gd::ObjectID{id});
}

// A null child becomes id 0, which no engine object has. Wire uses this for the HUD, the one child
// of the three it doesn't insist on.
template <typename T>
std::uint64_t IdOf(const T* value) {
    return value == nullptr ? 0 : value->Super().get_instance_id();
}

gd::gdclass::Children<PlayerUI> UIChildren() {
    return gd::gdclass::Children<PlayerUI>()
        .Child("GameOver", &PlayerUI::GameOver)
        .Child("PreviewTowers", &PlayerUI::PreviewTowers);
}

// Made from literals, so each is interned at its first use.
const std::array<gd::String::Name, 8> kActionNames = {
    "shoot",         "aim",           "tower_place_1", "tower_place_2",
    "tower_place_3", "tower_place_4", "tower_place_5", "tower_place_6",
};

} // namespace

// The child strings are node names in the scene. Pawn and Camera are required by Wire; HUD, UI,
// the synchroniser and the timer are checked for null where they are used.
gd::gdclass::ClassDescription GoPlayer::describe() {
    auto describe = DescribeNode("GoPlayer");
    describe.Child("Pawn", &GoPlayer::Pawn)
        .Child("Camera", &GoPlayer::Camera)
        .Child("Inventory", &GoPlayer::Inventory)
        .Child("MPSyncPlayer", &GoPlayer::MPSyncPlayer)
        .Child("FireCooldown", &GoPlayer::FireCooldown)
        .Child("HUD", &GoPlayer::HUD)
        .Child("UI", &GoPlayer::UI, UIChildren())
        .Property("ID", &GoPlayer::ID)
        .Property("PeerID", &GoPlayer::PeerID)
        .Property("Motion", &GoPlayer::Motion)
        .Signal("SignalResourceToLoad", &GoPlayer::SignalResourceToLoad)
        .Signal("SignalPlace", &GoPlayer::SignalPlace);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoPlayer::PhysicsProcess);
    nodes::VirtualMethod(describe, "Ready", &GoPlayer::Ready);
    return describe.Method("GameOver", &GoPlayer::GameOver).Done();
}

// The input states reach the player through parent, which is tied to this very object.
GoPlayer::GoPlayer() : parent(*this) {}

// Settles the id before anything depends on it. Online, an empty or unusable id ends the player.
// Offline, an empty id is replaced by a fixed one along with a stock character, and a given id is
// taken without validation. After a false, Ready must do nothing more.
bool GoPlayer::AcceptID() {
    if (ID.empty()) {
        if (api::online()) {
            log.Error("no player id");
            Exit();
            return false;
        }
        ID = std::string(kOfflineID);
        if (Pawn != nullptr && Pawn->Model != nullptr) {
            Pawn->Model->SetPlayerModel(std::string(kOfflineCharacter));
        }
        return true;
    }
    // The engine rewrites such a node name, and the server's RPCs to this player would miss.
    if (api::online()) {
        if (gd::Result<void> valid = ids::ValidateID(ID); !valid) {
            log.Error("player id not usable", {{"id", ID}, {"err", valid.error()}});
            Exit();
            return false;
        }
    }
    return true;
}

// Later steps rely on earlier ones: the id becomes the node's name, Wire proves that Pawn and
// Camera exist, and only then are the states, the mirror and the camera target set up.
void GoPlayer::Ready() {
    if (!AcceptID()) {
        return;
    }
    // RPCs find their node by its path, so the name has to match the one the server uses for this
    // player.
    Super().set_name(ID);
    AddToGroup(groups::GoGroup("player"));
    RPCConfig("shoot", rpc::ConfigClient);
    if (!Wire()) {
        return;
    }
    stateAction.Init(parent);
    // An aliasing pointer: it points at Motion but shares the ownership of living. The pawn keeps
    // only a weak copy, so its lock fails once living has no owner left, and it stops writing into
    // this object.
    Pawn->MirrorMotion(std::shared_ptr<gd::Vector2>(living, &Motion));
    if (Camera != nullptr && Pawn != nullptr) {
        // Keeps the spring arm from colliding with the player's own body.
        Camera->AddCollisionException(std::bit_cast<gd::RID::Any>(Pawn->Super().get_rid()));
        Camera->SetTarget(Pawn->Super());
    }
    if (!MPSyncPlayer.is_null()) {
        // This peer gets authority over the synchroniser and its children, so the state is sent
        // from here, and the next line makes it visible to the server.
        MPSyncPlayer.set_multiplayer_authority(static_cast<std::int32_t>(PeerID), true);
        MPSyncPlayer.set_visibility_for(kServerPeer, true);
    }
    if (Inventory != nullptr) {
        // Comes after Wire has attached to the store's SignalUpdated, so an update that follows
        // has a listener.
        Inventory->Fetch();
    }
}

inventory::towers::GoInventoryTowers* GoPlayer::TowerStore() const noexcept {
    return Inventory != nullptr ? Inventory->Towers : nullptr;
}

// Links the children's signals to one another: health to the HUD, camera state to the lens, turns
// to the body, placement to the player. On false, Ready stops before the states are set up.
bool GoPlayer::Wire() {
    if (Pawn == nullptr || Camera == nullptr) {
        log.Error("player children missing");
        Exit();
        return false;
    }
    // The closures below capture ids instead of pointers and look the object up on each call, so a
    // signal that outlives its receiver does nothing.
    const std::uint64_t hud = IdOf(HUD);
    const std::uint64_t pawn = IdOf(Pawn);
    const std::uint64_t camera = IdOf(Camera);
    const gd::ID<gd::Camera3D> lens(Camera->Pivot.SpringArm3D.Camera3D);

    using gd::Callable::New;
    inventory::towers::GoInventoryTowers* store = TowerStore();
    if (store == nullptr) {
        log.Error("no tower store");
        Exit();
        return false;
    }
    const std::uint64_t player = Super().get_instance_id();
    if (const gd::ErrorCode::Code code =
            store->SignalUpdated.Attach(New(std::function<void()>([player] {
                // The store is fetched again through the player on each update, so the closure
                // holds no pointer to it.
                GoPlayer* self = Live<GoPlayer>(player);
                if (self == nullptr) {
                    return;
                }
                if (auto* towers = self->TowerStore()) {
                    self->TowersUpdated(towers->GetAll());
                }
            })));
        code != gd::ErrorCode::Code::Ok) {
        log.Err("Signal.Attach", gd::ErrorCode::Text(code));
        Exit();
        return false;
    }
    // All five attachments are made while the array is being filled; a failure doesn't skip the
    // later ones. The loop then reports the first bad code and ends the player.
    const gd::ErrorCode::Code attached[] = {
        Pawn->SignalHealth.Attach(New(std::function<void(std::uint32_t, std::uint32_t)>(
            [hud](std::uint32_t health, std::uint32_t total) {
                if (auto* view = Live<ui::hud::GoHUD>(hud)) {
                    view->UpdateHP(health, total);
                }
            }))),
        Pawn->SignalCameraActual.Attach(New(std::function<void(bool)>([lens](bool current) {
            if (auto [node, live] = lens.Instance(); live) {
                node.set_current(current);
            }
        }))),
        Pawn->SignalCameraTrans.Attach(
            New(std::function<void(gd::Transform3D)>([camera](gd::Transform3D transform) {
                // On respawn the pivot takes the basis the pawn has just taken, so view and body
                // face the same way.
                if (auto* rig = Live<GoPlayerCamera>(camera)) {
                    rig->InitRotation(transform);
                }
            }))),
        Camera->SignalRotate.Attach(
            New(std::function<void(float, float)>([pawn](float rotX, float rotY) {
                // The pivot has already turned itself by rotY; the body adds the same amount and
                // keeps pace with it.
                if (auto* body = Live<GoPlayerPawn>(pawn)) {
                    body->Rotate(rotX, rotY);
                }
            }))),
        Camera->SignalRotateReset.Attach(New(std::function<void()>([pawn] {
            if (auto* body = Live<GoPlayerPawn>(pawn)) {
                body->ResetRotation();
            }
        }))),
    };
    for (const gd::ErrorCode::Code code : attached) {
        if (code != gd::ErrorCode::Code::Ok) {
            log.Err("Attach", gd::ErrorCode::Text(code));
            Exit();
            return false;
        }
    }
    // The last link in a chain: the ghost's request passes through the pawn's signal and leaves
    // through the player's, where an outside listener can take it.
    if (Pawn->SignalPlace.Attach(SignalPlace.EmitFunction()) != gd::ErrorCode::Code::Ok) {
        log.Error("Signal.Attach");
        return false;
    }
    return true;
}

// The HUD and the previews get the whole set, and then each tower's part models are announced for
// loading. Null entries are skipped only in this last step.
void GoPlayer::TowersUpdated(const pkg::tower::TowersData& towers) {
    if (HUD != nullptr) {
        HUD->TowersUpdated(towers);
    }
    if (UI.PreviewTowers != nullptr) {
        UI.PreviewTowers->Make(towers);
    }
    for (const auto& [id, tower] : towers) {
        if (tower != nullptr) {
            AnnounceParts(*tower);
        }
    }
}

// Sends one resource path per usable part. A model named "barrel" goes out as the parts folder
// followed by barrel.tscn. A missing slot or an empty model name is passed over silently.
void GoPlayer::AnnounceParts(const pkg::tower::Tower& tower) {
    const std::string* models[] = {
        tower.SlotHead != nullptr ? &tower.SlotHead->Model : nullptr,
        tower.SlotHolder != nullptr ? &tower.SlotHolder->Model : nullptr,
        tower.SlotBase != nullptr ? &tower.SlotBase->Model : nullptr,
    };
    for (const std::string* model : models) {
        if (model == nullptr || model->empty()) {
            continue;
        }
        // The name comes from the server and becomes a resource path.
        if (gd::Result<void> valid = items::ValidateModel(*model); !valid) {
            log.Warn("part model refused",
                     {{"tower", tower.ID}, {"model", *model}, {"err", valid.error()}});
            // Only this part is dropped; the tower's other parts are still announced.
            continue;
        }
        std::string path(kPartsFolder);
        path += *model;
        path += ".tscn";
        SignalResourceToLoad.Emit(std::move(path));
    }
}

void GoPlayer::GameOver(bool win, std::shared_ptr<items::Items> prize) {
    if (UI.GameOver != nullptr) {
        UI.GameOver->SetState(win, std::move(prize));
    }
}

// A dead player's keys and states stand still until Respawn clears the pawn's flag. The build keys
// are handled before the state's step, so a change they make to stateAction is acted on in the
// same frame.
void GoPlayer::PhysicsProcess(double delta) {
    if (Pawn == nullptr || Pawn->IsDead()) {
        return;
    }
    if (!names) {
        names.emplace();
    }
    const gd::Input& input = names->input;
    if (input.is_action_just_pressed(*names->sell, false)) {
        Sell();
    }
    if (input.is_action_just_pressed(*names->upgrade, false)) {
        Upgrade();
    }
    checkInputBuild();
    stateAction.PhysicsProcess(static_cast<float>(delta));
}

void GoPlayer::checkInputBuild() {
    CheckInputBuild(stateAction, parent);
}

// Null when the ray hits nothing or hits something other than a tower, so Sell and Upgrade need
// just one check. The collision test comes first because the collider means something only during
// a hit.
towers::tower::GoTower* GoPlayer::AimedTower() {
    if (Camera == nullptr || !Camera->GetRayIsColliding()) {
        return nullptr;
    }
    auto [tower, matched] = gd::Object::As<towers::tower::GoTower*>(Camera->GetRayCollider());
    return matched ? tower : nullptr;
}

void GoPlayer::Sell() {
    if (towers::tower::GoTower* tower = AimedTower()) {
        tower->Sell();
    }
}

void GoPlayer::Upgrade() {
    if (towers::tower::GoTower* tower = AimedTower()) {
        tower->Upgrade();
    }
}

// ---- the input states' view -----------------------------------------------------------------

const gd::String::Name& PlayerStates::Name(Action action) {
    // The enum's value is the index, so its order has to follow kActionNames, and a new action
    // needs an entry in both. The array access isn't bounds-checked.
    return kActionNames[static_cast<std::size_t>(action)];
}

// The singleton is looked up on the first query and kept for the later ones.
const gd::Input& PlayerStates::Keys() {
    if (!keys) {
        keys.emplace(gd::Input::singleton());
    }
    return *keys;
}

bool PlayerStates::MouseCaptured() {
    return Keys().get_mouse_mode() == MouseMode::MOUSE_MODE_CAPTURED;
}

bool PlayerStates::ActionHeld(Action action, bool exact) {
    return Keys().is_action_pressed(Name(action), exact);
}

bool PlayerStates::ActionJustPressed(Action action, bool exact) {
    return Keys().is_action_just_pressed(Name(action), exact);
}

bool PlayerStates::Online() {
    return api::online();
}

double PlayerStates::CooldownLeft() {
    // Without a timer this reads as no time left, so a player lacking the node is never held back
    // by a cooldown.
    return player.FireCooldown.is_null() ? 0 : player.FireCooldown.get_time_left();
}

void PlayerStates::StartCooldown() {
    if (!player.FireCooldown.is_null()) {
        // A negative time tells the engine's timer to run for its own configured wait time.
        player.FireCooldown.start(-1);
    }
}

bool PlayerStates::RayIsColliding() {
    return player.Camera != nullptr && player.Camera->GetRayIsColliding();
}

gd::Vector3 PlayerStates::RayCollisionPoint() {
    // Zero stands in for a missing camera, so a caller should ask RayIsColliding first.
    return player.Camera != nullptr ? player.Camera->GetRayCollisionPoint() : gd::Vector3{};
}

gd::Vector3 PlayerStates::RayColliderNormal() {
    return player.Camera != nullptr ? player.Camera->GetRayColliderNormal() : gd::Vector3{};
}

gd::Vector3 PlayerStates::AimGlobalPosition() {
    return player.Camera != nullptr ? player.Camera->GetAimGlobalPosition() : gd::Vector3{};
}

float PlayerStates::PawnYaw() {
    if (player.Pawn == nullptr) {
        return 0;
    }
    // This is in radians, unlike the degrees the pawn and the camera use for turning.
    return player.Pawn->Super().get_global_rotation().Y;
}

void PlayerStates::ModelShoot(gd::Vector3 target) {
    if (player.Pawn != nullptr && player.Pawn->Model != nullptr) {
        player.Pawn->Model->Shoot(target);
    }
}

gd::Result<void> PlayerStates::SendShoot(gd::Vector3 target) {
    // Ready registers this name through RPCConfig. A failed send is returned to the caller instead
    // of being logged here.
    return player.Super().rpc("shoot", gd::Any::New(target));
}

gd::Result<std::shared_ptr<pkg::tower::Tower>> PlayerStates::BeltTower(std::int64_t slot) {
    inventory::towers::GoInventoryTowers* store = player.TowerStore();
    // A missing store is reported as an error, so the caller handles it like any other failed
    // lookup.
    if (store == nullptr) {
        return gd::Error("tower not found");
    }
    return store->GetBeltSlot(slot);
}

void PlayerStates::SelectTower(std::int64_t slot) {
    if (player.HUD != nullptr) {
        player.HUD->SelectTower(slot);
    }
}

// Looked up on each call, so the Preview methods below simply do nothing when the pawn or its
// ghost is missing.
towers::place::GoTowerPlace* PlayerStates::Preview() {
    return player.Pawn != nullptr ? player.Pawn->TowerPlace : nullptr;
}

void PlayerStates::PreviewEnable(std::shared_ptr<pkg::tower::Tower> tower) {
    if (auto* preview = Preview()) {
        preview->Enable(std::move(tower));
    }
}

void PlayerStates::PreviewDisable() {
    if (auto* preview = Preview()) {
        preview->Disable();
    }
}

bool PlayerStates::PreviewSetPositions(float yaw, gd::Vector3 aim, gd::Vector3 normal) {
    auto* preview = Preview();
    // False covers both a missing ghost and one that refuses the position; the caller can't tell
    // them apart.
    return preview != nullptr && preview->SetPositions(yaw, aim, normal);
}

void PlayerStates::PreviewTryPlace() {
    if (auto* preview = Preview()) {
        preview->TryPlace();
    }
}

void PlayerStates::LogErr(std::string_view operation, const gd::Error& error) {
    // Goes through the player's logger, so messages from the states appear under the player's
    // name.
    player.log.Err(operation, error);
}

void PlayerStates::LogError(std::string_view message, std::string_view name) {
    player.log.Error(message, {{"name", name}});
}

} // namespace pkg::scenes::players::player
