// Linked into extension libraries: the map queries, called through the program's table.
#include "registry.h"
#include "systems/map.h"

namespace map {
namespace {
const Api& t() { return registry::table<Api>("map"); }
}  // namespace

int floor_passability(int floor, int wx, int wy) { return t().floor_passability(floor, wx, wy); }
std::string floor_tile_sound(int floor, int wx, int wy) { return t().floor_tile_sound(floor, wx, wy); }
std::string floor_zone1_name(int floor, int wx, int wy) { return t().floor_zone1_name(floor, wx, wy); }
std::optional<int> floor_tile_color(int floor, int wx, int wy) { return t().floor_tile_color(floor, wx, wy); }
bool floor_pad_at(int floor, int wx, int wy) { return t().floor_pad_at(floor, wx, wy); }
FloorMove resolve_floor_move(int floor, int tx, int ty) { return t().resolve_floor_move(floor, tx, ty); }
int get_tile_at(double x, double y) { return t().get_tile_at(x, y); }
int get_tile_passability(double x, double y) { return t().get_tile_passability(x, y); }
std::string get_tile_sound(double x, double y) { return t().get_tile_sound(x, y); }

}  // namespace map
