// Item tooltips, the item search and the JSON field lists of the part records.
#include "pkg/items/items.h"

#include <cinttypes>
#include <cstdio>

namespace pkg::items {

namespace {

void AppendLine(std::string& out, const char* format, auto... values) {
    char line[128];
    const int length = std::snprintf(line, sizeof line, format, values...);
    if (length > 0) {
        out.append(line, static_cast<std::size_t>(length) < sizeof line ? length : sizeof line - 1);
    }
}

// Every kind's tooltip opens with its ID and quality.
template <typename Part>
std::string TooltipOpening(const Part& part) {
    std::string text = "ID: ";
    text += part.ID;
    text += '\n';
    AppendLine(text, "Quality: %" PRIu32 "\n", part.Quality);
    return text;
}

template <typename Part, typename Parts>
std::shared_ptr<Part> PartOf(const Parts& part) noexcept {
    const auto* held = std::get_if<std::shared_ptr<Part>>(&part);
    return held != nullptr ? *held : nullptr;
}

template <typename Part>
const std::shared_ptr<Part>* FindByID(const std::vector<std::shared_ptr<Part>>& parts,
                                      std::string_view id) noexcept {
    for (const std::shared_ptr<Part>& part : parts) {
        if (part != nullptr && part->ID == id) {
            return &part;
        }
    }
    return nullptr;
}

// The JSON key of each field, then its engine key: the member's name.
template <typename Record>
gd::Fields<Record> CommonFields(std::string_view name) {
    return gd::Fields<Record>(name)
        .Exact()
        .Add("id", &Record::ID, "ID")
        .Add("model", &Record::Model, "Model")
        .Add("created-at", &Record::CreatedAt, "CreatedAt")
        .Add("used", &Record::Used, "Used")
        .Add("quality", &Record::Quality, "Quality");
}

} // namespace

std::string ItemHead::GetTooltip() const {
    std::string text = TooltipOpening(*this);
    AppendLine(text, "Cost: %" PRIu32 "\n", EnergyCost);
    AppendLine(text, "Damage: %0.2f\n", static_cast<double>(Damage));
    AppendLine(text, "FireRate (shot/min): %" PRIu32 "\n", FireRate);
    AppendLine(text, "Range: %" PRIu32 "\n", Range);
    AppendLine(text, "Weight: %" PRIu32 "\n", Weight);
    if (IsImmune) {
        text += "Immune\n";
    }
    return text;
}

std::string ItemHolder::GetTooltip() const {
    std::string text = TooltipOpening(*this);
    AppendLine(text, "Cost: %" PRIu32 "\n", EnergyCost);
    AppendLine(text, "Rotation: %" PRIu32 "\n", Rotation);
    AppendLine(text, "Weight: %" PRIu32 "\n", Weight);
    return text;
}

std::string ItemBase::GetTooltip() const {
    std::string text = TooltipOpening(*this);
    AppendLine(text, "Health: %" PRIu32 "\n", Health);
    AppendLine(text, "Energy: %" PRIu32 "\n", Energy);
    AppendLine(text, "Lift: %" PRIu32 "\n", Lift);
    if (Walled) {
        text += "Walled\n";
    }
    return text;
}

gd::Fields<ItemHead> ItemHead::describe() {
    return CommonFields<ItemHead>("ItemHead")
        .Add("c", &ItemHead::EnergyCost, "EnergyCost")
        .Add("d", &ItemHead::Damage, "Damage")
        .Add("fr", &ItemHead::FireRate, "FireRate")
        .Add("r", &ItemHead::Range, "Range")
        .Add("w", &ItemHead::Weight, "Weight")
        .Add("s", &ItemHead::IsShield, "IsShield")
        .Add("i", &ItemHead::IsImmune, "IsImmune");
}

gd::Fields<ItemHolder> ItemHolder::describe() {
    return CommonFields<ItemHolder>("ItemHolder")
        .Add("c", &ItemHolder::EnergyCost, "EnergyCost")
        .Add("r", &ItemHolder::Rotation, "Rotation")
        .Add("w", &ItemHolder::Weight, "Weight");
}

gd::Fields<ItemBase> ItemBase::describe() {
    return CommonFields<ItemBase>("ItemBase")
        .Add("e", &ItemBase::Energy, "Energy")
        .Add("hp", &ItemBase::Health, "Health")
        .Add("l", &ItemBase::Lift, "Lift")
        .Add("w", &ItemBase::Walled, "Walled");
}

std::string Item::GetTooltip() const {
    return std::visit([](const auto& part) { return part->GetTooltip(); }, part_);
}

ItemType Item::GetType() const noexcept {
    return std::visit([](const auto& part) { return part->GetType(); }, part_);
}

void Item::SetUsed(ids::TowerID tower) {
    std::visit([&](const auto& part) { part->SetUsed(std::move(tower)); }, part_);
}

const ids::ItemID& Item::ID() const noexcept {
    return std::visit([](const auto& part) -> const ids::ItemID& { return part->ID; }, part_);
}

const std::string& Item::Model() const noexcept {
    return std::visit([](const auto& part) -> const std::string& { return part->Model; }, part_);
}

std::shared_ptr<ItemHead> Item::Head() const noexcept {
    return PartOf<ItemHead>(part_);
}

std::shared_ptr<ItemHolder> Item::Holder() const noexcept {
    return PartOf<ItemHolder>(part_);
}

std::shared_ptr<ItemBase> Item::Base() const noexcept {
    return PartOf<ItemBase>(part_);
}

gd::Result<Item> Items::GetByID(std::string_view id) const {
    if (const auto* head = FindByID(Heads, id)) {
        return Item(*head);
    }
    if (const auto* holder = FindByID(Holders, id)) {
        return Item(*holder);
    }
    if (const auto* base = FindByID(Bases, id)) {
        return Item(*base);
    }
    return gd::Error("item not found");
}

gd::Result<void> ValidateModel(std::string_view model) {
    GD_TRY(ids::ValidatePathName(model, 2));
    const std::size_t slash = model.find('/');
    if (slash != std::string_view::npos) {
        const std::string_view folder = model.substr(0, slash);
        if (folder != "heads" && folder != "holders" && folder != "bases") {
            return gd::Error("invalid model \"" + std::string(model) +
                             "\": folder is not heads, holders or bases");
        }
    }
    return {};
}

gd::Fields<Items> Items::describe() {
    using gd::Omit;
    return gd::Fields<Items>("Items")
        .Exact()
        .Add("heads", &Items::Heads, Omit::WhenEmpty, "Heads")
        .Add("holders", &Items::Holders, Omit::WhenEmpty, "Holders")
        .Add("bases", &Items::Bases, Omit::WhenEmpty, "Bases");
}

} // namespace pkg::items
