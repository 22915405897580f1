// The module frame: the table other binaries call through (the entry point is in sound_entry.cpp).
#include "systems/sound/sound.h"

namespace sound {

// The table is built on the first call and every later call returns the same object; C++ makes
// that first initialisation safe when several threads arrive together. Calls through its pointers
// get no default arguments, so a caller has to pass each one, down to all ten of `makesound`.
const Api& api() {
    // Designated initialisers must follow the declaration order of `Api`, so a new function goes
    // at the same relative place in both. `size` and `version` are left out on purpose of their
    // member defaults, sizeof(Api) and VERSION. A function pointer left out here would be null,
    // not an error by the language rules. Inserting an entry in the middle shifts the offsets of
    // those after it, which breaks a binary built against the former layout.
    static const Api table{.init_sound = &init_sound,
                           .get_sound_manager = &get_sound_manager,
                           .find_sound = &find_sound,
                           .numbered_variant = &numbered_variant,
                           .lowpass_samples = &lowpass_samples,
                           .ds_volume_to_mixer = &ds_volume_to_mixer,
                           .ds_pan_to_mixer = &ds_pan_to_mixer,
                           .menu_scale = &menu_scale,
                           .makesound = &makesound,
                           .makesound_positional = &makesound_positional,
                           .setvol = &setvol,
                           .setpan = &setpan,
                           .stopsound = &stopsound,
                           .stopsounds = &stopsounds,
                           .hrtf_clear_pending = &hrtf_clear_pending,
                           .hrtf_active = &hrtf_active,
                           .hrtf_apply_toggle = &hrtf_apply_toggle,
                           .sound2D_ds = &sound2D_ds,
                           .muffled = &muffled,
                           .wall_muffle_ds = &wall_muffle_ds,
                           .floor_vertical_distance = &floor_vertical_distance,
                           .floor_opening_near = &floor_opening_near,
                           .cross_floor_muffle = &cross_floor_muffle,
                           .cross_floor_penalty = &cross_floor_penalty,
                           .sound2D = &sound2D,
                           .get_behind_angle = &get_behind_angle,
                           .get_tremolo_preset = &get_tremolo_preset,
                           .set_tremolo_preset = &set_tremolo_preset,
                           .get_tremolo_description = &get_tremolo_description,
                           .apply_behind_wobble = &apply_behind_wobble,
                           .track_sound = &track_sound,
                           .untrack_sound = &untrack_sound,
                           .update_tracked_position = &update_tracked_position,
                           .tracksounds = &tracksounds,
                           .sweep_sound = &sweep_sound,
                           .update_sweeping_sounds = &update_sweeping_sounds,
                           .queue_delayed_sound = &queue_delayed_sound,
                           .process_delayed_sounds = &process_delayed_sounds,
                           .hrtf_preview_play = &hrtf_preview_play,
                           .hrtf_preview_update = &hrtf_preview_update,
                           .sound2D_ds_and_walls = &sound2D_ds_and_walls,
                           .hear = &hear,
                           .play_at = &play_at,
                           .relevel_at = &relevel_at};
    // The reference stays valid because the table has static storage; callers may keep it and must
    // not free it.
    return table;
}

}  // namespace sound
