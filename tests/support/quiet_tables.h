#pragma once
// Tables of the neighbours tests and benchmarks fake, each entry doing the least it can: nothing plays
// and nothing is found, a question answers the empty value of its type (0, false, "", none), a sound is
// not heard. A fake names the entries it watches and takes the rest from here (`quiet_rest`), so every
// table it binds is whole (tests/support/test_registry.h refuses one with an empty entry).
// An entry added to a module's table is added here too, or every fake of the module is refused.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "combat/weapons/weapons.h"
#include "entities/player/player.h"
#include "fake_sound.h"  // beside this header, so benchmarks reach it too
#include "inventory/inventory.h"
#include "systems/hrtf.h"
#include "systems/radar/radar.h"
#include "systems/sound/sound.h"
#include "systems/stamina/stamina.h"
#include "table_entries.h"

namespace tbtest {

// Converts to any entry whose result has an empty value: a function that does nothing and answers it.
struct Nothing {
    template <class R, class... A>
    using Entry = R (*)(A...);
    template <class R, class... A>
    operator Entry<R, A...>() const {
        return [](A...) -> R { return R(); };
    }
};
inline constexpr Nothing NOTHING{};

inline sound::SoundManager& quiet_sound_manager() {
    static QuietSoundManager manager;
    return manager;
}

inline const sound::Api& quiet_table(std::type_identity<sound::Api>) {
    static const sound::Api t{
        .init_sound = [](const std::string&) -> sound::SoundManager& { return quiet_sound_manager(); },
        .get_sound_manager = []() -> sound::SoundManager& { return quiet_sound_manager(); },
        .find_sound = NOTHING,
        .numbered_variant = [](const std::string& path) { return path; },
        .lowpass_samples = [](std::span<const std::int16_t> samples, int, int) {
            return std::vector<std::int16_t>(samples.begin(), samples.end());
        },
        .ds_volume_to_mixer = NOTHING,
        .ds_pan_to_mixer = NOTHING,
        .menu_scale = NOTHING,
        .makesound = NOTHING,
        .makesound_positional = NOTHING,
        .setvol = NOTHING,
        .setpan = NOTHING,
        .stopsound = NOTHING,
        .stopsounds = NOTHING,
        .hrtf_clear_pending = NOTHING,
        .hrtf_active = NOTHING,
        .hrtf_apply_toggle = NOTHING,
        .sound2D_ds = [](auto...) { return std::pair<int, int>{sound::DS_SILENT, 0}; },
        .muffled = NOTHING,
        .wall_muffle_ds = NOTHING,
        .floor_vertical_distance = NOTHING,
        .floor_opening_near = NOTHING,
        .cross_floor_muffle = NOTHING,
        .cross_floor_penalty = NOTHING,
        .sound2D = NOTHING,
        .get_behind_angle = NOTHING,
        .get_tremolo_preset = NOTHING,
        .set_tremolo_preset = NOTHING,
        .get_tremolo_description = NOTHING,
        .apply_behind_wobble = [](double ds_volume, double) { return ds_volume; },
        .track_sound = NOTHING,
        .untrack_sound = NOTHING,
        .update_tracked_position = NOTHING,
        .tracksounds = NOTHING,
        .sweep_sound = NOTHING,
        .update_sweeping_sounds = NOTHING,
        .queue_delayed_sound = NOTHING,
        .process_delayed_sounds = NOTHING,
        .hrtf_preview_play = NOTHING,
        .hrtf_preview_update = NOTHING,
        .sound2D_ds_and_walls = [](auto...) { return sound::LevelAndWalls{sound::DS_SILENT, 0, 0}; },
        .hear = NOTHING,
        .play_at = NOTHING,
        .relevel_at = NOTHING,
    };
    return t;
}

inline const weapons::Api& quiet_table(std::type_identity<weapons::Api>) {
    static const weapons::Api t{
        .weapon_data = []() -> weapons::WeaponTable& {
            static weapons::WeaponTable none;
            return none;
        },
        .tick_weapons = NOTHING,
        .handle_fire = NOTHING,
        .handle_bayonet = NOTHING,
        .can_bayonet = NOTHING,
        .release_lob_charge = NOTHING,
        .handle_reload = NOTHING,
        .handle_unload = NOTHING,
        .cycle_trigger = NOTHING,
        .cycle_mode = NOTHING,
        .cycle_within_category = NOTHING,
        .cycle_category = NOTHING,
        .select_weapon_by_class = NOTHING,
        .equip_weapon = NOTHING,
        .unequip_weapon = NOTHING,
        .resync_thrown_ammo = NOTHING,
        .apply_server_definitions = NOTHING,
        .weapon_sound = NOTHING,
        .current_trigger = NOTHING,
        .current_mode = NOTHING,
        .clip_size = NOTHING,
        .speed_mult = [] { return 1.0; },  // carrying nothing that slows
        .scope_distance = NOTHING,
        .can_fire_now = NOTHING,
        .try_pickup_loot = NOTHING,
        .store_clip = NOTHING,
    };
    return t;
}

inline const stamina::Api& quiet_table(std::type_identity<stamina::Api>) {
    static const stamina::Api t{
        .tick = NOTHING,
        .status = NOTHING,
        .bars = NOTHING,
        .factor = [] { return 1.0; },  // rested
        .reset = NOTHING,
        .seed = NOTHING,
        .spend = NOTHING,
    };
    return t;
}

inline const radar::Api& quiet_table(std::type_identity<radar::Api>) {
    static const radar::Api t{
        .radarstuff = NOTHING,
        .toggle_ring_radar = NOTHING,
        .toggle_long_range_radar = NOTHING,
        .get_direction_names = NOTHING,
        .scan_direction = NOTHING,
        .toggle_front_radar = NOTHING,
        .localized_directions = NOTHING,
        .scan_for_zone = NOTHING,
        .zoneradar = NOTHING,
    };
    return t;
}

inline const inventory::Api& quiet_table(std::type_identity<inventory::Api>) {
    static const inventory::Api t{
        .add_item = NOTHING,
        .remove_item = NOTHING,
        .find_item = NOTHING,
        .count_item = NOTHING,
        .announce_weapon_status = NOTHING,
    };
    return t;
}

inline const hrtf::Api& quiet_table(std::type_identity<hrtf::Api>) {
    static const hrtf::Api t{
        .init = NOTHING,
        .ready = NOTHING,
        .play = NOTHING,
        .update = NOTHING,
        .is_playing = NOTHING,
        .stop = NOTHING,
        .stop_all = NOTHING,
        .shutdown = NOTHING,
    };
    return t;
}

inline const player::Api& quiet_table(std::type_identity<player::Api>) {
    static const player::Api t{
        .init_player = NOTHING,
        .process_turning = NOTHING,
        .process_movement = NOTHING,
        .snap_turn = NOTHING,
    };
    return t;
}

// `fake` with every entry it leaves empty taken from its module's quiet table:
//     static const sound::Api t = tbtest::quiet_rest(sound::Api{.play_at = ...});
template <class Api>
Api quiet_rest(Api fake) {
    const Api& quiet = quiet_table(std::type_identity<Api>{});
    auto to = table_detail::members(fake);
    const auto from = table_detail::members(quiet);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&](auto& entry, const auto& instead) {
                if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(entry)>>)
                    if (entry == nullptr) entry = instead;
            }(std::get<I>(to), std::get<I>(from)),
            ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(to)>>{});
    return fake;
}

}  // namespace tbtest
