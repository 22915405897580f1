// Linked into extension libraries: the inventory slots, called through the program's table.
#include "inventory/inventory.h"
#include "registry.h"

namespace inventory {
namespace {
const Api& t() { return registry::table<Api>("inventory"); }
}  // namespace

int add_item(const std::string& name, int amount) { return t().add_item(name, amount); }
bool remove_item(int slot, int amount) { return t().remove_item(slot, amount); }
int find_item(const std::string& name) { return t().find_item(name); }
int count_item(const std::string& name) { return t().count_item(name); }
void announce_weapon_status() { t().announce_weapon_status(); }

}  // namespace inventory
