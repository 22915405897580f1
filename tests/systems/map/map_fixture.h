#pragma once
// Small map files for the map tests, written line by line as the format lays them out.
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "systems/map.h"

namespace maptest {

struct TypeLine {
    int color = 0;
    int pass = 1;
    std::string desc;
    std::string sound;
};

struct LootLine {
    std::string name;
    int x, y, amount, type;
    std::string file;
};

// A map file. `tiles` and `zone1` are rows (north first) of digits: row n is y = n, column n is x = n.
struct FixtureMap {
    std::vector<TypeLine> types;
    std::string startx = "1", starty = "1", facing = "0";
    std::string starta = "0", startb = "0";
    std::vector<std::string> tiles;
    std::vector<std::string> zone1;  // empty: no zones anywhere
    std::vector<std::string> zones;
    std::vector<std::tuple<std::string, int, int>> markers;
    std::vector<LootLine> loot;
    std::vector<std::string> trailing;

    // The line of a header field: the texts above, the size of `tiles`, and the usual look and zoom.
    std::string header_line(int map::MapHeader::*member) const {
        if (member == &map::MapHeader::mapstarta) return startx;
        if (member == &map::MapHeader::mapstartb) return starty;
        if (member == &map::MapHeader::mapstartd) return facing;
        if (member == &map::MapHeader::starta) return starta;
        if (member == &map::MapHeader::startb) return startb;
        if (member == &map::MapHeader::mapwidth) return std::to_string(width());
        if (member == &map::MapHeader::mapheight) return std::to_string(height());
        return std::to_string(map::MapHeader{}.*member);
    }
    // The line of a cell's field: the digit of `tiles` or `zone1`; 0 for the other grids.
    std::string cell_line(Grid map::MapCells::*grid, int x, int y) const {
        if (grid == &map::MapCells::tile) return std::string(1, tiles[y - 1][x - 1]);
        if (grid == &map::MapCells::tilezone1 && !zone1.empty()) return std::string(1, zone1[y - 1][x - 1]);
        return "0";
    }

    int width() const { return tiles.empty() ? 0 : static_cast<int>(tiles.front().size()); }
    int height() const { return static_cast<int>(tiles.size()); }

    std::vector<std::string> lines() const {
        std::vector<std::string> l;
        l.push_back(std::to_string(types.size()));
        for (const auto& t : types) {
            l.push_back(std::to_string(t.color));
            l.push_back(std::to_string(t.pass));
            l.push_back(t.desc);
            l.push_back(t.sound);
        }
        for (const map::HeaderField& f : map::HEADER_FIELDS) l.push_back(header_line(f.member));
        for (int x = 1; x <= width(); ++x) {
            for (int y = 1; y <= height(); ++y) {
                for (const map::CellField& f : map::CELL_FIELDS) l.push_back(cell_line(f.grid, x, y));
            }
        }
        l.push_back(std::to_string(zones.size()));
        for (const auto& z : zones) l.push_back(z);
        l.push_back(std::to_string(markers.size()));
        for (const auto& [n, x, y] : markers) {
            l.push_back(n);
            l.push_back(std::to_string(x));
            l.push_back(std::to_string(y));
        }
        l.push_back(std::to_string(loot.size()));
        for (const auto& r : loot) {
            l.push_back(r.name);
            for (int v : {r.x, r.y, r.amount, r.type}) l.push_back(std::to_string(v));
            l.push_back(r.file);
        }
        for (const auto& t : trailing) l.push_back(t);
        return l;
    }
};

// The lines joined, each ended with `eol`.
inline std::string joined(const std::vector<std::string>& lines, const std::string& eol = "\n") {
    std::string s;
    for (const auto& l : lines) s += l + eol;
    return s;
}

inline std::string gzip(const std::string& in) {
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    std::string out(deflateBound(&zs, in.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A map file of `width` by `height` cells of one walkable tile type and nothing else, written fast
// (for maps of millions of cells).
inline std::string uniform_map(int width, int height) {
    std::string s = "1\n0\n1\n\nGrass\n";
    map::MapHeader h;
    h.mapstarta = h.mapstartb = 1;
    h.mapwidth = width;
    h.mapheight = height;
    for (const map::HeaderField& f : map::HEADER_FIELDS) s += std::to_string(h.*f.member) + "\n";
    std::string cell;
    for (const map::CellField& f : map::CELL_FIELDS) cell += f.grid == &map::MapCells::tile ? "1\n" : "0\n";
    const std::size_t cells = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    s.reserve(s.size() + cells * cell.size() + 16);
    for (std::size_t i = 0; i < cells; ++i) s += cell;
    return s + "0\n0\n0\n";
}

// A map of three tile types (1 grass ground, 2 wall, 3 air) on 4 by 3 tiles, with zones, two beacons,
// one emitter and no trailing lines.
inline FixtureMap small_map() {
    FixtureMap m;
    m.types = {{0x00FF00, 1, "Grass", "Grass"}, {0x808080, 2, "Wall", ""}, {0x000000, 3, "Hole", ""}};
    m.startx = "2";
    m.starty = "3";
    m.facing = "90";
    m.tiles = {"1121",
               "1131",
               "1111"};
    m.zone1 = {"1100",
               "1120",
               "0000"};
    m.zones = {"Hall", "~crossing"};
    m.markers = {{"Door", 1, 1}, {"Far", 4, 3}};
    m.loot = {{"Clock", 2, 2, 5, 3, "clock"}};
    return m;
}

}  // namespace maptest
