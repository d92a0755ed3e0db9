// The tower consistency check and the field lists of the tower records.
#include "pkg/tower/tower.h"

namespace pkg::tower {

void Tower::CheckErrors() {
    // A fresh record: an earlier one may be shared with a screen that shows it.
    auto errors = std::make_shared<TowerErrors>();
    // The three slots are tested before any return, so a tower lacking both head and holder gets
    // both flags in one pass.
    errors->SlotHead.Error = SlotHead == nullptr;
    errors->SlotHolder.Error = SlotHolder == nullptr;
    errors->SlotBase.Error = SlotBase == nullptr;
    // The balances below read through all three pointers, so an empty slot ends the check here and
    // leaves Energy and Lift false.
    if (SlotHead == nullptr || SlotHolder == nullptr || SlotBase == nullptr) {
        errors->Error = true;
        Errors = std::move(errors);
        return;
    }
    // Widening each operand first lets a shortfall come out negative. A base lifting 10 under
    // weights 6 and 5 gives -1 and fails; a lift of 11 gives 0 and passes.
    const std::int64_t lift = std::int64_t{SlotBase->Lift} - std::int64_t{SlotHolder->Weight} -
                              std::int64_t{SlotHead->Weight};
    if (lift < 0) {
        errors->Error = true;
        errors->SlotBase.Error = true;
        errors->SlotBase.Lift = true;
    }
    // Computed even after a failed lift, so one record can carry both base flags.
    const std::int64_t energy = std::int64_t{SlotBase->Energy} -
                                std::int64_t{SlotHolder->EnergyCost} -
                                std::int64_t{SlotHead->EnergyCost};
    if (energy < 0) {
        errors->Error = true;
        errors->SlotBase.Error = true;
        errors->SlotBase.Energy = true;
    }
    // Stored only once every flag is final, so Errors never points at a half-filled record.
    Errors = std::move(errors);
}

gd::Fields<SlotErrors> SlotErrors::describe() {
    return gd::Fields<SlotErrors>("SlotErrors")
        .Exact()
        .Add("error", &SlotErrors::Error, "Error");
}

gd::Fields<BaseErrors> BaseErrors::describe() {
    return gd::Fields<BaseErrors>("BaseErrors")
        .Exact()
        .Add("error", &BaseErrors::Error, "Error")
        .Add("energy", &BaseErrors::Energy, "Energy")
        .Add("lift", &BaseErrors::Lift, "Lift");
}

// The slot keys here are "head", "holder" and "base", whereas Tower's own list uses "slot-head",
// "slot-holder" and "slot-base".
gd::Fields<TowerErrors> TowerErrors::describe() {
    return gd::Fields<TowerErrors>("TowerErrors")
        .Exact()
        .Add("error", &TowerErrors::Error, "Error")
        .Add("head", &TowerErrors::SlotHead, "SlotHead")
        .Add("holder", &TowerErrors::SlotHolder, "SlotHolder")
        .Add("base", &TowerErrors::SlotBase, "SlotBase");
}

gd::Fields<Tower> Tower::describe() {
    return gd::Fields<Tower>("Tower")
        .Exact()
        .Add("id", &Tower::ID, "ID")
        .Add("name", &Tower::Name, "Name")
        .Add("belt", &Tower::Belt, "Belt")
        .Add("created-at", &Tower::CreatedAt, "CreatedAt")
        .Add("errors", &Tower::Errors, "Errors")
        .Add("slot-head", &Tower::SlotHead, "SlotHead")
        .Add("slot-holder", &Tower::SlotHolder, "SlotHolder")
        .Add("slot-base", &Tower::SlotBase, "SlotBase");
}

} // namespace pkg::tower
