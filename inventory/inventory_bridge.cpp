// Linked into extension libraries: the inventory slots, called through the program's table.
#include "registry.h"
#include "inventory/inventory.h"

TB_BRIDGE(inventory, add_item, 2)
TB_BRIDGE(inventory, remove_item, 2)
TB_BRIDGE(inventory, find_item, 1)
TB_BRIDGE(inventory, count_item, 1)
TB_BRIDGE(inventory, announce_weapon_status, 0)
