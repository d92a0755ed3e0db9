// GoTowerInfo's registration, its hint and panel states, the panel's texts and the statistics.
#include "pkg/scenes/towers/info/info.h"

#include "pkg/nodes/callable.h"
#include "variant/Float/Float.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>

namespace pkg::scenes::towers::info {

namespace {

// Drives a tower's on-screen information: a hint while it is aimed at, a panel and range ring once
// the player presses "use", and the texts inside the panel. SetShow restarts a countdown that
// PhysicsProcess runs down; at zero everything closes and the node leaves the physics frame until
// the next SetShow. The area signals decide whether a body is near enough for hint and input.
// Ready must resolve the labels before Init and SetInfo can write to them. Kills and damage sit
// behind a lock and reach the panel only through SetInfo.
constexpr float kSmallestHideTimeout = 0.1F;

void AppendFormatted(std::string& out, const char* format, auto... values) {
    char line[96];
    const int length = std::snprintf(line, sizeof line, format, values...);
    // snprintf returns the length the full text would have had, so the count is capped at the 95
    // characters that fit; a negative result appends nothing.
    if (length > 0) {
        out.append(line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
    }
}

// Flags of 0 make a plain connection: the handler runs during the emission and stays connected
// afterwards.
void Connect(const gd::Object& object, std::string_view signal,
             const gd::Callable::Function& callable) {
    (void)object.connect(signal, callable, 0);
}

} // namespace

// Damage is rounded to a whole number for display only: 3 kills and 12.6 damage read "Killed: 3"
// and "Damage Dealt: 13".
std::string StatsText(std::uint32_t killed, float damage) {
    std::string text;
    AppendFormatted(text, "Killed: %" PRIu32 "\n", killed);
    AppendFormatted(text, "Damage Dealt: %.0f", static_cast<double>(damage));
    return text;
}

std::string FiguresText(const pkg::tower::Tower* tower, std::int64_t upgrades) {
    // Tower, head and base may each be missing; the figures that depend on them then read 0.
    const items::ItemHead* head = tower != nullptr ? tower->SlotHead.get() : nullptr;
    const items::ItemBase* base = tower != nullptr ? tower->SlotBase.get() : nullptr;
    double damage = head != nullptr ? static_cast<double>(head->Damage) : 0;
    if (upgrades >= 1) {
        // Each upgrade adds 5 percent of the head's own damage, without compounding: 10 damage
        // with 2 upgrades is 10 * (2 * 0.05 + 1) = 11.00. Below 1 the damage is unchanged and the
        // upgrade line is left out.
        damage *= static_cast<double>(upgrades) * 0.05 + 1;
    }
    std::string text;
    AppendFormatted(text, "Damage: %.2f\n", damage);
    AppendFormatted(text, "FireRate (shot/min): %" PRIu32 "\n",
                    head != nullptr ? head->FireRate : 0U);
    AppendFormatted(text, "Range: %" PRIu32 "\n", head != nullptr ? head->Range : 0U);
    AppendFormatted(text, "Health: %" PRIu32 "\n", base != nullptr ? base->Health : 0U);
    if (upgrades >= 1) {
        AppendFormatted(text, "\nUpgrades: %" PRId64 "/2\n", upgrades);
    }
    return text;
}

gd::gdclass::ClassDescription GoTowerInfo::describe() {
    auto describe = DescribeNode("GoTowerInfo");
    // The nested descriptions fill TowerInfo down to its UI node, which Ready uses as the starting
    // point for the labels.
    describe.Child("Area3D", &GoTowerInfo::Area3D)
        .Child("TowerHint", &GoTowerInfo::TowerHint)
        .Child("TowerInfo", &GoTowerInfo::TowerInfo,
               gd::gdclass::Children<InfoSprite>().Child(
                   "SubViewport", &InfoSprite::SubViewport,
                   gd::gdclass::Children<InfoViewport>().Child("UI", &InfoViewport::UI)))
        .Property("HideTimeout", &GoTowerInfo::HideTimeout)
        .Signal("SignalRadius", &GoTowerInfo::SignalRadius);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoTowerInfo::PhysicsProcess);
    nodes::VirtualMethod(describe, "ShortcutInput", &GoTowerInfo::ShortcutInput);
    nodes::VirtualMethod(describe, "Ready", &GoTowerInfo::Ready);
    return describe.Method("AddStatDamage", &GoTowerInfo::AddStatDamage)
        .Method("AddStatKill", &GoTowerInfo::AddStatKill)
        .Method("GetStats", &GoTowerInfo::GetStats)
        .Method("Init", &GoTowerInfo::Init)
        .Method("SetInfo", &GoTowerInfo::SetInfo)
        .Method("SetShow", &GoTowerInfo::SetShow)
        .Done();
}

void GoTowerInfo::Ready() {
    ShowHint(false);
    ShowPanel(false);
    // Written as a negation so that NaN is replaced as well as 0 and negatives. A timeout of 0
    // would leave showTimer at 0, where ShortcutInput ignores the key.
    if (!(HideTimeout > 0)) {
        HideTimeout = kSmallestHideTimeout;
    }
    if (!Area3D.is_null()) {
        // Entering only records the fact; the hint appears on the next SetShow. Leaving closes
        // everything at once without waiting for the timer. Both callbacks use this object, so
        // they are valid only while it lives.
        Connect(Area3D, "body_entered",
                nodes::MakeCallable([this] { entered = true; }, "GoTowerInfo body_entered"));
        Connect(Area3D, "body_exited",
                nodes::MakeCallable([this] { Leave(); }, "GoTowerInfo body_exited"));
    }
    struct Found {
        std::string_view path;
        gd::ID<gd::Label>* field;
        std::string_view text;
    };
    // Each row pairs a scene-unique name with the field that receives the label's ID and the text
    // shown until Init or SetInfo replaces it.
    const Found labels[] = {
        {"%LabelKills", &nodeLabelKills, ""}, {"%LabelStats", &nodeLabelStats, ""},
        {"%LabelName", &nodeLabelName, ""},   {"%UpgradePrice", &nodeLabelUpgrade, "100"},
        {"%SellPrice", &nodeLabelSell, "0"},
    };
    const gd::BoxContainer& ui = TowerInfo.SubViewport.UI;
    for (const Found& found : labels) {
        // A missing UI node takes the same route as a missing label: it is logged, Exit is called
        // and the remaining labels are not looked up.
        const gd::Node node = ui.is_null() ? gd::Node{} : nodes::ChildAt(ui, found.path);
        if (node.is_null()) {
            log.Error("no node", {{"path", found.path}});
            Exit();
            return;
        }
        auto [label, matched] = gd::Object::As<gd::Label>(node);
        if (!matched) {
            log.Error("not a Label", {{"path", found.path}});
            Exit();
            return;
        }
        label.set_text(found.text);
        *found.field = gd::ID<gd::Label>(label);
    }
}

void GoTowerInfo::Leave() {
    entered = false;
    ShowPanel(false);
    ShowHint(false);
    Radius(false);
}

void GoTowerInfo::ShowHint(bool show) {
    const Shown wanted = show ? On : Off;
    // Skips the engine call when nothing changes. The state is recorded only after the node was
    // set, so a call made while the node is null does not count as done.
    if (hint == wanted || TowerHint.is_null()) {
        return;
    }
    TowerHint.set_visible(show);
    hint = wanted;
}

void GoTowerInfo::ShowPanel(bool show) {
    const Shown wanted = show ? On : Off;
    if (panel == wanted || TowerInfo.is_null()) {
        return;
    }
    TowerInfo.set_visible(show);
    panel = wanted;
}

void GoTowerInfo::Radius(bool show) {
    const Shown wanted = show ? On : Off;
    // Listeners hear only changes, although the closing paths ask for the ring to be off whether
    // or not it was on.
    if (ring == wanted) {
        return;
    }
    ring = wanted;
    SignalRadius.Emit(show);
}

// Has to be called repeatedly to keep things open, since each call only refills the countdown. An
// opened panel suppresses the hint.
void GoTowerInfo::SetShow() {
    showTimer = HideTimeout;
    if (asleep) {
        // The close timer has something to count again.
        Super().set_physics_process(true);
        asleep = false;
    }
    if (entered && !opened) {
        ShowHint(true);
    }
}

void GoTowerInfo::ShortcutInput(gd::InputEvent event) {
    if (event.is_null()) {
        return;
    }
    // The first false refuses key repeats, so holding the key opens the panel once. A timer at 0
    // means the tower is no longer aimed at, even if a body is still in the area.
    if (!event.is_action_pressed("use", false, false) || !entered || showTimer == 0) {
        return;
    }
    opened = true;
    ShowHint(false);
    ShowPanel(true);
    Radius(true);
    // Marks the event as consumed so that one key press does not also reach later input handlers.
    Viewport().set_input_as_handled();
}

void GoTowerInfo::PhysicsProcess(double delta) {
    // MoveToward stops exactly at the goal, which makes the comparison with 0 reliable. From 0.1
    // with a delta of 0.04 it goes 0.06, 0.02, 0, and the third step closes everything.
    showTimer = gd::Float::MoveToward(showTimer, 0.0F, static_cast<float>(delta));
    if (showTimer != 0) {
        return;
    }
    ShowHint(false);
    ShowPanel(false);
    Radius(false);
    opened = false;
    // Everything is closed and stays so until the camera aims here again: a tower nobody looks
    // at costs no physics frame of its own.
    Super().set_physics_process(false);
    asleep = true;
}

void GoTowerInfo::Write(const gd::ID<gd::Label>& label, std::string_view text) {
    // The ID is resolved on each write, so a label freed in the meantime is skipped.
    auto [node, alive] = label.Instance();
    if (!alive) {
        return;
    }
    node.set_text(text);
}

// Keeps the tower for later SetInfo calls and fills the name and sell price, which is the base's
// energy. A null tower clears the name and shows 0.
void GoTowerInfo::Init(std::shared_ptr<pkg::tower::Tower> tower_) {
    tower = std::move(tower_);
    Write(nodeLabelName, tower != nullptr ? tower->Name : std::string());
    const std::uint32_t energy =
        tower != nullptr && tower->SlotBase != nullptr ? tower->SlotBase->Energy : 0;
    // The largest 32-bit value has 10 digits, so it fits with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%" PRIu32, energy);
    Write(nodeLabelSell, text);
}

void GoTowerInfo::SetInfo(std::int64_t upgrades) {
    Write(nodeLabelKills, GetStats());
    Write(nodeLabelStats, FiguresText(tower.get(), upgrades));
}

std::string GoTowerInfo::GetStats() {
    // A shared lock lets readers run side by side but keeps writers out until both values are in
    // the text.
    std::shared_lock reading(stats->lock);
    return StatsText(stats->Killed, stats->Damage);
}

void GoTowerInfo::AddStatKill() {
    // The exclusive lock keeps simultaneous increments from being lost; the panel shows the new
    // count after the next SetInfo.
    std::unique_lock writing(stats->lock);
    ++stats->Killed;
}

void GoTowerInfo::AddStatDamage(float damage) {
    std::unique_lock writing(stats->lock);
    stats->Damage += damage;
}

} // namespace pkg::scenes::towers::info
