// Limits of the equipped weapon: clip capacity and the clip change of a mode switch, the movement
// factor, the scope's reach, the firing gate, the summoning gate, the remembered clip and setting a
// carried crate down.
#include <filesystem>

#include "combat/weapons/weapons_internal.h"
#include "config.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "utils/math.h"

namespace weapons::detail {

// Settles the rounds for a switch from mode `was` to mode `now`. False means the surplus has
// nowhere to go, and nothing has been changed by then.
bool apply_clip_change(const std::string& name, const WeaponDefinition& data, const std::string& was,
                       const std::string& now) {
    const int old_cap = clip_size(name, data, was);
    const int new_cap = clip_size(name, data, now);
    if (old_cap == new_cap) return true;
    // With 30 loaded and a new capacity of 20, ten rounds have to go back to the inventory.
    const int spare = gs->ammo > new_cap ? gs->ammo - new_cap : 0;
    // An existing stack of the ammunition counts as room; only a new stack needs a free slot.
    if (spare > 0 && !data.ammo_type.empty() && inventory::find_item(data.ammo_type) == 0 &&
        gs->items >= inventory::MAX_SLOTS) {
        speech::sayit(texts::no_room_for_rounds());
        return false;
    }
    // A larger clip raises the capacity alone; the loaded rounds stay as they are until a reload.
    gs->ammo2 = new_cap;
    if (gs->ammo > new_cap) {
        gs->ammo = new_cap;
        if (spare > 0 && !data.ammo_type.empty()) inventory::add_item(data.ammo_type, spare);
    }
    store_clip();
    return true;
}

// Adds up all stacks, so the cost may be met by several small ones together.
int biomass_held() {
    int total = 0;
    for (int slot = 1; slot <= gs->items && slot < ITEM_SLOTS; ++slot)
        if (gs->item[slot] == "Biomass") total += gs->amount[slot];
    return total;
}

// Returns the reason for a refusal, or nothing when summoning is allowed. The first failing check
// decides which reason is spoken.
std::optional<std::string> summoner_block() {
    if (biomass_held() < SUMMON_BIOMASS_COST)
        return texts::summon_no_biomass({{"need", static_cast<long long>(SUMMON_BIOMASS_COST)}});
    for (const auto& [id, z] : gs->mp_zombies) {
        if (z.type != TENTACLE_ZTYPE || z.floor != gs->floor) continue;
        const double dx = z.x - gs->mya, dy = z.y - gs->myb;
        // Compares squares to avoid a root; a tentacle exactly at the spacing still blocks.
        if (dx * dx + dy * dy <= SUMMON_TENTACLE_SPACING * SUMMON_TENTACLE_SPACING)
            return texts::summon_tentacle_near();
    }
    // Adding a half before taking the whole part picks the nearest tile: 12.6 becomes 13 and 12.4
    // becomes 12.
    const std::pair<int, int> tile{static_cast<int>(math::whole_part(gs->mya + 0.5)),
                                   static_cast<int>(math::whole_part(gs->myb + 0.5))};
    const auto nests = gs->nest_tiles.find(gs->floor);
    if (nests == gs->nest_tiles.end() || !nests->second.contains(tile)) return texts::summon_needs_nest();
    return std::nullopt;
}

// The reach is worked out afresh each tick, so a change of mode or weapon takes effect without
// being reported here.
void tick_scope() {
    gs->scope_dist = scope_distance();
    if (gs->scope_dist <= 0.0) {
        // Restarts the count, so a scope raised again waits a full interval before its first ping.
        state().scope_ping = 0;
        return;
    }
    if (++state().scope_ping < SCOPE_PING_TICKS) return;
    state().scope_ping = 0;
    if (const auto eq = equipped()) play_weapon_sound(eq->data->folder, "ScopePing");
}

// Does nothing without a crate. A missing sound file skips only the cue; the whole stack is still
// removed and the drop flagged.
void drop_crate() {
    const int slot = inventory::find_item("Crate");
    if (slot == 0) return;
    const std::string cue = (std::filesystem::path(config::SOUND_PATH) / "Items" / "CrateDown.ogg").string();
    if (const std::string found = exact_sound_file(cue); !found.empty())
        sound::get_sound_manager().play(found, 1.0, 0.0 /* centred */);
    inventory::remove_item(slot, gs->amount[slot]);
    gs->crate_drop_pending = true;
}

}  // namespace weapons::detail

namespace weapons {

using namespace detail;

// Filed under the weapon's name rather than its slot, so the count survives slot changes and two
// weapons of one name share it.
void store_clip() {
    if (gs->myweapon < 1 || gs->myweapon >= ITEM_SLOTS) return;
    const std::string& name = gs->item[gs->myweapon];
    if (!name.empty()) gs->gunclip[name] = gs->ammo;
}

int clip_size(const std::string& name, const WeaponDefinition& data, std::optional<std::string> mode) {
    return mode_variant(name, data, std::move(mode)).clip.value_or(data.clip);
}

// A factor set by the current mode wins and is used as it stands. In the weapon's own definition 0
// means not set and gives normal speed.
double speed_mult() {
    const auto eq = equipped();
    if (!eq) return 1.0;
    if (const auto s = mode_variant(eq->name, *eq->data).speed_mult) return *s;
    return eq->data->speed_mult == 0.0 ? 1.0 : eq->data->speed_mult;
}

double scope_distance() {
    const auto eq = equipped();
    if (!eq) return 0.0;
    const std::string mode = scope_mode(eq->name, *eq->data);
    // The empty check comes first because a weapon without a scope mode could otherwise match an
    // empty current mode.
    if (mode.empty() || current_mode(eq->name, *eq->data) != mode) return 0.0;
    return scope_dist(eq->name).value_or(0.0);
}

// `no_fire` rules out every mode; otherwise a weapon fires in any mode unless it requires a
// particular one.
bool can_fire_now(const std::string& name, const WeaponDefinition& data) {
    if (data.no_fire) return false;
    const std::string required = require_mode(data);
    if (required.empty()) return true;
    return current_mode(name, data) == required;
}

}  // namespace weapons
