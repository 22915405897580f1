// Linked into extension libraries: the 3-D audio back-end, called through the program's table.
#include "registry.h"
#include "systems/hrtf.h"

TB_BRIDGE(hrtf, init, 0)
TB_BRIDGE(hrtf, ready, 0)
TB_BRIDGE(hrtf, play, 7)
TB_BRIDGE(hrtf, update, 3)
TB_BRIDGE(hrtf, is_playing, 1)
TB_BRIDGE(hrtf, stop, 1)
TB_BRIDGE(hrtf, stop_all, 0)
TB_BRIDGE(hrtf, shutdown, 0)
