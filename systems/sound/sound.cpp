// The module frame: the table other binaries call through, and the library's entry point.
#include "systems/sound/sound.h"

#include "registry.h"

namespace sound {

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
                           .sound2D_ds = &sound2D_ds};
    return table;
}

}  // namespace sound

TARROWBY_EXTENSION_MODULE("sound", &sound::api())
