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

void AppendID(std::string& out, const std::string& id) {
    out += "ID: ";
    out += id;
    out += '\n';
}

template <typename Record>
gd::json::Fields<Record> CommonFields(std::string_view name) {
    gd::json::Fields<Record> fields(name);
    fields.Add("id", &Record::ID)
        .Add("model", &Record::Model)
        .Add("created-at", &Record::CreatedAt)
        .Add("used", &Record::Used)
        .Add("quality", &Record::Quality);
    return fields;
}

} // namespace

std::string ItemHead::GetTooltip() const {
    std::string text;
    AppendID(text, ID);
    AppendLine(text, "Quality: %" PRIu32 "\n", Quality);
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
    std::string text;
    AppendID(text, ID);
    AppendLine(text, "Quality: %" PRIu32 "\n", Quality);
    AppendLine(text, "Cost: %" PRIu32 "\n", EnergyCost);
    AppendLine(text, "Rotation: %" PRIu32 "\n", Rotation);
    AppendLine(text, "Weight: %" PRIu32 "\n", Weight);
    return text;
}

std::string ItemBase::GetTooltip() const {
    std::string text;
    AppendID(text, ID);
    AppendLine(text, "Quality: %" PRIu32 "\n", Quality);
    AppendLine(text, "Health: %" PRIu32 "\n", Health);
    AppendLine(text, "Energy: %" PRIu32 "\n", Energy);
    AppendLine(text, "Lift: %" PRIu32 "\n", Lift);
    if (Walled) {
        text += "Walled\n";
    }
    return text;
}

gd::json::Fields<ItemHead> ItemHead::describe() {
    gd::json::Fields<ItemHead> fields = CommonFields<ItemHead>("ItemHead");
    fields.Add("c", &ItemHead::EnergyCost)
        .Add("d", &ItemHead::Damage)
        .Add("fr", &ItemHead::FireRate)
        .Add("r", &ItemHead::Range)
        .Add("w", &ItemHead::Weight)
        .Add("s", &ItemHead::IsShield)
        .Add("i", &ItemHead::IsImmune);
    return fields;
}

gd::json::Fields<ItemHolder> ItemHolder::describe() {
    gd::json::Fields<ItemHolder> fields = CommonFields<ItemHolder>("ItemHolder");
    fields.Add("c", &ItemHolder::EnergyCost)
        .Add("r", &ItemHolder::Rotation)
        .Add("w", &ItemHolder::Weight);
    return fields;
}

gd::json::Fields<ItemBase> ItemBase::describe() {
    gd::json::Fields<ItemBase> fields = CommonFields<ItemBase>("ItemBase");
    fields.Add("e", &ItemBase::Energy)
        .Add("hp", &ItemBase::Health)
        .Add("l", &ItemBase::Lift)
        .Add("w", &ItemBase::Walled);
    return fields;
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
    const auto* head = std::get_if<std::shared_ptr<ItemHead>>(&part_);
    return head != nullptr ? *head : nullptr;
}

std::shared_ptr<ItemHolder> Item::Holder() const noexcept {
    const auto* holder = std::get_if<std::shared_ptr<ItemHolder>>(&part_);
    return holder != nullptr ? *holder : nullptr;
}

std::shared_ptr<ItemBase> Item::Base() const noexcept {
    const auto* base = std::get_if<std::shared_ptr<ItemBase>>(&part_);
    return base != nullptr ? *base : nullptr;
}

gd::Result<Item> Items::GetByID(std::string_view id) const {
    for (const auto& head : Heads) {
        if (head != nullptr && head->ID == id) {
            return Item(head);
        }
    }
    for (const auto& holder : Holders) {
        if (holder != nullptr && holder->ID == id) {
            return Item(holder);
        }
    }
    for (const auto& base : Bases) {
        if (base != nullptr && base->ID == id) {
            return Item(base);
        }
    }
    return gd::Error("item not found");
}

gd::Result<void> ValidateModel(std::string_view model) {
    gd::Result<void> shape = ids::ValidatePathName(model, 2);
    if (!shape) {
        return shape;
    }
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

} // namespace pkg::items
