// Linked into extension libraries: speech, called through the program's table.
#include "registry.h"
#include "systems/speech.h"

TB_BRIDGE(speech, sayit, 4)
