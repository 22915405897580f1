// Linked into extension libraries: localisation, called through the program's table.
#include "registry.h"
#include "systems/i18n.h"

TB_BRIDGE(i18n, t, 3)
TB_BRIDGE_ENTRY(i18n, t, t_plural, 3)
