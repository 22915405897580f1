#pragma once
// The world map: map files and their floor sidecars, the tile model they fill in the game state, the
// tile and floor queries every other part asks, and the nearest-beacon slots.
//
// World tiles are whole numbers (x east, y south); the base map's tiles run 1..mapwidth and
// 1..mapheight. A world position (x, y) in floating-point tiles lies on the tile
// (whole part of x + 0.5, whole part of y + 0.5), so tile T covers T - 0.5 up to T + 0.5 and a
// position of -0.7 lies on tile 0. Floor 0 is the base map; every other floor is made of the pieces
// stored for it in `floor_pieces`, and a tile no piece covers is void there.
//
// Map files are Latin-1 text; every text this module hands out (zone names, beacon names, sounds) is
// UTF-8.
#include <array>
#include <iterator>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_state.h"

namespace map {

// Passability classes. Only PASS_GROUND can be walked on.
inline constexpr int PASS_VOID = 0;  // void or outside
inline constexpr int PASS_GROUND = 1;
inline constexpr int PASS_WALL = 2;
inline constexpr int PASS_AIR = 3;   // an opening in a floor; a transfer pad when in the crossing zone
inline constexpr int PASS_WATER = 4; // impassable
// The zone name (trimmed, any letter case) that marks transfer pads.
inline constexpr std::string_view CROSSING_ZONE = "~crossing";

// The number of nearest-beacon slots (slots 1..13 of `mark`, `ma`, `mb`).
inline constexpr int MAX_BEACONS = 13;
static_assert(MAX_BEACONS + 1 == BEACON_SLOTS);

// How many trailing lines a map file may carry after its loot section.
inline constexpr int TRAILING_LINES = 10;
// The largest map file, plain or decompressed, that is read. Real maps take a few megabytes; anything
// far beyond is a damaged file or a gzip bomb, and the grids it implies would not fit in memory anyway.
inline constexpr std::size_t MAX_MAP_BYTES = 256u * 1024u * 1024u;

// One tile type of a map file.
struct TileTypeInfo {
    int color = 0;          // COLORREF: red bits 0-7, green 8-15, blue 16-23
    int passability = 0;    // PASS_*
    std::string description; // not used by the game
    std::string sound;      // footstep sound folder ("Grass"); empty for none
    bool operator==(const TileTypeInfo&) const = default;
};

// A sound emitter of a map file.
struct LootRecord {
    std::string name;
    int x = 0;
    int y = 0;
    int amount = 0;
    int type = 0; // the emitter kind the ambient sounds interpret
    std::string file;
    bool operator==(const LootRecord&) const = default;
};

// ---- The map file's records ---------------------------------------------------------------------------
//
// A map file is lines: the tile-type count and its records (colour, passability, description, sound),
// the header, the cells (x from 1 to the width, and within each x, y from 1 to the height), the zone
// names, the markers (name, x, y), the emitters (name, x, y, amount, type, file) and up to
// TRAILING_LINES trailing lines. The header and the cell records are described once, below: the map
// reader, the demo-map tool and the test fixtures read and write them from these tables.

// The header's values, in file order.
struct MapHeader {
    int mapstarta = 0;
    int mapstartb = 0;
    int mapstartd = 0;
    int looka = 0;
    int lookb = 0;
    int zoom = 10;
    int starta = 0;
    int startb = 0;
    int mapwidth = 0;
    int mapheight = 0;
    bool operator==(const MapHeader&) const = default;
};

// How a header line is read: a decimal number truncated toward zero (blank reads 0), or a text that
// must hold a whole number (blank reads 0).
enum class LineKind { number, whole_text };

struct HeaderField {
    const char* what;  // named in parse errors
    int MapHeader::*member;
    LineKind kind;
};
inline constexpr HeaderField HEADER_FIELDS[] = {
    {"start x", &MapHeader::mapstarta, LineKind::number},
    {"start y", &MapHeader::mapstartb, LineKind::number},
    {"start facing", &MapHeader::mapstartd, LineKind::number},
    {"looka", &MapHeader::looka, LineKind::number},
    {"lookb", &MapHeader::lookb, LineKind::number},
    {"zoom", &MapHeader::zoom, LineKind::number},
    {"starta", &MapHeader::starta, LineKind::whole_text},
    {"startb", &MapHeader::startb, LineKind::whole_text},
    {"width", &MapHeader::mapwidth, LineKind::number},
    {"height", &MapHeader::mapheight, LineKind::number},
};
// A member added to MapHeader without a row here would be neither read nor written.
static_assert(std::size(HEADER_FIELDS) * sizeof(int) == sizeof(MapHeader), "a header field has no row in HEADER_FIELDS");

// The grids a map file fills, one value of each per cell: a cell is one number line per grid, in
// the order of CELL_FIELDS.
struct MapCells {
    Grid tile;
    Grid tilezone1;
    Grid tilezone2;
    Grid floodwater;
    Grid scenttrail;
    bool operator==(const MapCells&) const = default;
};

struct CellField {
    const char* what;  // named in parse errors
    Grid MapCells::*grid;
};
inline constexpr CellField CELL_FIELDS[] = {
    {"cell tile", &MapCells::tile},
    {"cell zone 1", &MapCells::tilezone1},
    {"cell zone 2", &MapCells::tilezone2},
    {"cell floodwater", &MapCells::floodwater},
    {"cell scenttrail", &MapCells::scenttrail},
};
static_assert(std::size(CELL_FIELDS) * sizeof(Grid) == sizeof(MapCells), "a cell grid has no row in CELL_FIELDS");
// Lines per cell: a size the rest of a file cannot hold is refused before grids are made for it.
inline constexpr int CELL_LINES = static_cast<int>(std::size(CELL_FIELDS));

// One parsed map file: the header's values and the cell grids (width by height cells, indexed [x][y]
// from 1; without cells until the size has been read) and the other records.
struct MapData : MapHeader, MapCells {
    std::map<int, TileTypeInfo> tiletypes; // tile-type id (from 1, in file order) -> type
    int tiletypes_count = 0;
    std::vector<std::string> zones; // index 0 is the empty name; empty until the zone count is read
    std::vector<Marker> markers;
    std::vector<LootRecord> loot;
    std::array<std::string, TRAILING_LINES> mapdata{};

    bool operator==(const MapData&) const = default;
};

// ---- Loading ----------------------------------------------------------------------------------------

// Reads the map file `mapname` (a bare file name) from `maps_dir` (the maps folder when absent).
// A partial record after a parse error (with a console warning); absent when the file does not exist,
// cannot be read, or `mapname` is not a plain file name.
std::optional<MapData> loadmap(const std::string& mapname, const std::optional<std::string>& maps_dir = std::nullopt);
// Fills the game state's tile model, start, zones, beacons and emitters from `mapdata`; leaves `mymap`
// empty and the floors alone.
void apply_map_to_gamestate(const MapData& mapdata);
// Loads and applies the map, sets `mymap`, and loads its floor sidecar. False, with nothing changed,
// when the map could not be loaded.
bool load_and_apply_map(const std::string& mapname, const std::optional<std::string>& maps_dir = std::nullopt);

// ---- Tile and floor queries (on any floor, at a world tile) -------------------------------------------

int floor_passability(int floor, int wx, int wy);
std::string floor_tile_sound(int floor, int wx, int wy);
// The zone-1 name as stored (not trimmed); empty for no zone.
std::string floor_zone1_name(int floor, int wx, int wy);
std::optional<int> floor_tile_color(int floor, int wx, int wy);
// True when the tile is an air tile in the crossing zone of that floor.
bool floor_pad_at(int floor, int wx, int wy);

// A step from `floor` onto a tile: a plain step, a transfer to another floor, or blocked.
struct FloorMove {
    int to_floor = 0;
    bool ok = false;
    bool transferred = false;
    bool operator==(const FloorMove&) const = default;
};
FloorMove resolve_floor_move(int floor, int tx, int ty);

// ---- Queries at a world position, on the player's floor ----------------------------------------------

// The tile a world coordinate lies on (whole part of v + 0.5), held within int's range; a NaN lies
// on no map (INT_MIN).
inline int world_tile(double v) {
    const double t = std::trunc(v + 0.5);
    if (!(t >= static_cast<double>(INT_MIN))) return INT_MIN;  // also NaN
    if (t >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(t);
}
// The base map's tile-type id at the position's tile (whatever the player's floor); 0 outside.
int get_tile_at(double x, double y);
int get_tile_passability(double x, double y);
std::string get_tile_sound(double x, double y);

// ---- Nearest beacons ---------------------------------------------------------------------------------

// Fills the beacon slots with the 13 map beacons nearest the player. Without `force` nothing changes
// while the player stays on the tile of the last refresh.
void refresh_beacons(bool force = false);

// ---- The table extension modules bind (the sound engine, radar, player) ------------------------------

struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    int pass_void;
    int pass_ground;
    int pass_wall;
    int pass_air;
    int pass_water;
    const char* crossing_zone;
    decltype(&map::floor_passability) floor_passability;
    decltype(&map::floor_tile_sound) floor_tile_sound;
    decltype(&map::floor_zone1_name) floor_zone1_name;
    decltype(&map::floor_tile_color) floor_tile_color;
    decltype(&map::floor_pad_at) floor_pad_at;
    decltype(&map::resolve_floor_move) resolve_floor_move;
    decltype(&map::get_tile_at) get_tile_at;
    decltype(&map::get_tile_passability) get_tile_passability;
    decltype(&map::get_tile_sound) get_tile_sound;
    decltype(&map::load_and_apply_map) load_and_apply_map;
    decltype(&map::refresh_beacons) refresh_beacons;
    decltype(&map::world_tile) world_tile;
};
const Api& api();

}  // namespace map
