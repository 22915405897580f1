// Linked into every binary but the `stamina` library: its functions, called through its table.
#include "registry.h"
#include "systems/stamina/stamina.h"

TB_BRIDGE(stamina, tick, 0)
TB_BRIDGE(stamina, status, 0)
TB_BRIDGE(stamina, bars, 0)
TB_BRIDGE(stamina, factor, 0)
TB_BRIDGE(stamina, reset, 0)
TB_BRIDGE(stamina, seed, 2)
TB_BRIDGE(stamina, spend, 1)
