#pragma once
// Small map files for the map tests, written line by line as the format lays them out.
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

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
        for (const auto& s : {startx, starty, facing}) l.push_back(s);
        for (const char* s : {"0", "0", "10"}) l.push_back(s);
        l.push_back(starta);
        l.push_back(startb);
        l.push_back(std::to_string(width()));
        l.push_back(std::to_string(height()));
        for (int x = 1; x <= width(); ++x) {
            for (int y = 1; y <= height(); ++y) {
                l.push_back(std::string(1, tiles[y - 1][x - 1]));
                l.push_back(zone1.empty() ? "0" : std::string(1, zone1[y - 1][x - 1]));
                l.push_back("0");
                l.push_back("0");
                l.push_back("0");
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
