// The module frame: the table other binaries call through, and the library's entry point.
#include "systems/sound/sound.h"

#include "registry.h"

namespace sound {

// Not built yet: tracked, sweeping and delayed sounds do nothing until their parts are built.
void tracksounds(double, double, double) {}
void update_sweeping_sounds() {}
void process_delayed_sounds() {}

const Api& api() {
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
                           .sound2D_ds = &sound2D_ds,
                           .tracksounds = &tracksounds,
                           .update_sweeping_sounds = &update_sweeping_sounds,
                           .process_delayed_sounds = &process_delayed_sounds};
    return table;
}

}  // namespace sound

TARROWBY_EXTENSION_MODULE("sound", &sound::api())
