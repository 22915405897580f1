// Writes the bundled offline map from its readable layout (tools/multi1.layout):
//
//     make_demo_map LAYOUT OUTPUT_FOLDER
//
// For the layout's base map NAME it writes the map file NAME, one map file per piece, and the floor
// sidecar NAME.floors listing the pieces in layout order. The layout's statements are described at the
// top of the layout file. Map files are Latin-1 text with LF line ends, one value a line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "systems/map.h"

namespace {

namespace fs = std::filesystem;

// One way of drawing a tile. Its place in MapSpec::types matters, because map_file numbers the
// types from 1 in that order and writes that number into the cells.
struct Type {
    char ch = 0;
    int pass = 0;
    int color = 0;  // COLORREF: red in bits 0-7
    std::string sound;
    std::string description;
};

// A named rectangle, both corners included, in the map's own tiles counted from 1. For a piece,
// read_layout has already taken off the offsets.
struct Zone {
    int x1, y1, x2, y2;
    std::string name;
};

struct Beacon {
    int x, y;
    std::string name;
};

struct Loot {
    int x, y, amount, type;
    std::string file, name;
};

// Everything the layout says about one map, gathered by read_layout and turned into text by
// map_file. The offsets and floor of a piece go to the sidecar that main writes, not into its map
// file.
struct MapSpec {
    std::string name;
    int floor = 0;  // 0 for the base map
    int offx = 0, offy = 0;
    int startx = 0, starty = 0, facing = 0;
    std::vector<Type> types;
    // The first row is y = 1 and its first character x = 1. read_layout keeps the rows equal in
    // length, so map_file can take the width from the first one.
    std::vector<std::string> rows;
    std::vector<Zone> zones;
    std::vector<Beacon> beacons;
    std::vector<Loot> loot;
};

[[noreturn]] void fail(int line, const std::string& why) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + why);
}

// The layout is UTF-8; map files are Latin-1.
std::string to_latin1(const std::string& s, int line) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size()) {
            // The lead bytes 0xC2 and 0xC3 cover U+0080 to U+00FF, so their low two bits and the
            // six of the next byte make the Latin-1 code. For é, 0xC3 0xA9 gives 0xC0 | 0x29 =
            // 0xE9. The index moves on here to use up the second byte.
            out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F)));
        } else {
            fail(line, "a character beyond Latin-1 in \"" + s + "\"");
        }
    }
    return out;
}

// Strict reading: no digits, a value too big for int and trailing text all end in the same error
// with the line number.
int to_int(const std::string& s, int line) {
    try {
        std::size_t used = 0;
        const int v = std::stoi(s, &used);
        // stoi stops at the first character it can't use, so "12a" would pass as 12 with used = 2;
        // comparing with the full size of 3 refuses it.
        if (used != s.size()) throw std::invalid_argument(s);
        return v;
    } catch (const std::exception&) {
        fail(line, "not a whole number: " + s);
    }
}

// The rest of the line after `n` fields, trimmed.
std::string rest_after(const std::string& line, int n) {
    // Counts fields in the raw line instead of joining the split words, so runs of spaces inside a
    // name survive. The keyword is a field too: a zone passes 5, for "zone" and its four numbers.
    std::size_t i = 0;
    for (int k = 0; k < n; ++k) {
        while (i < line.size() && line[i] == ' ') ++i;
        while (i < line.size() && line[i] != ' ') ++i;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t end = line.size();
    while (end > i && line[end - 1] == ' ') --end;
    return line.substr(i, end - i);
}

// Reads one statement a line into the map opened last, so the order of the layout decides which
// map a statement belongs to. The result is never empty and begins with the base map, which main
// relies on when it names the sidecar.
std::vector<MapSpec> read_layout(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    std::vector<MapSpec> maps;
    std::string line;
    int n = 0;
    bool in_grid = false;
    while (std::getline(in, line)) {
        ++n;
        // With the carriage return left on, "end" would not match and each grid row would be one
        // character too wide.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (in_grid) {
            // Inside a grid this is the one line with a meaning of its own. Blank lines and lines
            // starting with '#' count as rows here, since the skipping of comments comes further
            // down.
            if (line == "end") {
                in_grid = false;
                continue;
            }
            if (!maps.back().rows.empty() && line.size() != maps.back().rows.front().size())
                fail(n, "grid rows differ in length");
            maps.back().rows.push_back(line);
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string kw;
        words >> kw;
        std::vector<std::string> f;
        for (std::string w; words >> w;) f.push_back(w);
        if (kw == "map" || kw == "piece") {
            MapSpec m;
            if (kw == "map") {
                if (f.size() != 1 || !maps.empty()) fail(n, "one base map, first: map NAME");
                m.name = f[0];
            } else {
                if (f.size() != 4 || maps.empty()) fail(n, "piece NAME FLOOR OFFX OFFY, after the map");
                m.name = f[0];
                m.floor = to_int(f[1], n);
                m.offx = to_int(f[2], n);
                m.offy = to_int(f[3], n);
            }
            maps.push_back(std::move(m));
            continue;
        }
        if (maps.empty()) fail(n, "a statement before the map");
        // Taken anew for each statement, because a push_back for a later piece may move the maps
        // and leave an older reference dangling.
        MapSpec& m = maps.back();
        if (kw == "start" && f.size() == 3) {
            m.startx = to_int(f[0], n);
            m.starty = to_int(f[1], n);
            m.facing = to_int(f[2], n);
        } else if (kw == "type" && f.size() >= 5) {
            Type t;
            if (f[0].size() != 1) fail(n, "a type is drawn with one character");
            t.ch = f[0][0];
            t.pass = to_int(f[1], n);
            int r = 0, g = 0, b = 0;
            if (std::sscanf(f[2].c_str(), "%d,%d,%d", &r, &g, &b) != 3) fail(n, "colour as R,G,B");
            // Packs the colour with red lowest: 255,128,0 becomes 255 + 128 * 256 = 33023.
            t.color = r | (g << 8) | (b << 16);
            // Fields are split at blanks, so an empty sound can't be written in the layout; "-"
            // stands for it.
            t.sound = f[3] == "-" ? "" : f[3];
            t.description = rest_after(line, 5);
            m.types.push_back(t);
        } else if (kw == "grid" && f.empty()) {
            in_grid = true;
        } else if (kw == "zone" && f.size() >= 5) {
            // World tiles, also in a piece (whose own tiles start after its offsets).
            m.zones.push_back({to_int(f[0], n) - m.offx, to_int(f[1], n) - m.offy, to_int(f[2], n) - m.offx,
                               to_int(f[3], n) - m.offy, to_latin1(rest_after(line, 5), n)});
        } else if ((kw == "beacon" || kw == "loot" || kw == "start") && m.floor != 0) {
            fail(n, "a piece has no " + kw + "s: the game uses only its tiles and zones");
        } else if (kw == "beacon" && f.size() >= 3) {
            m.beacons.push_back({to_int(f[0], n), to_int(f[1], n), to_latin1(rest_after(line, 3), n)});
        } else if (kw == "loot" && f.size() >= 6) {
            m.loot.push_back({to_int(f[0], n), to_int(f[1], n), to_int(f[2], n), to_int(f[3], n),
                              to_latin1(f[4], n), to_latin1(rest_after(line, 6), n)});
        } else {
            fail(n, "not understood: " + line);
        }
    }
    if (in_grid) fail(n, "a grid without its end");
    if (maps.empty()) throw std::runtime_error("the layout names no map");
    return maps;
}

// Builds the whole text of a map file in memory, throwing on a map it can't express. The order of
// the writes at the end is the file format: types, header, cells, zone names, beacons, loot, with
// each list led by its count.
std::string map_file(const MapSpec& m) {
    if (m.rows.empty()) throw std::runtime_error(m.name + ": no grid");
    const int w = static_cast<int>(m.rows.front().size());
    const int h = static_cast<int>(m.rows.size());
    std::map<char, int> type_id;
    // Ids start at 1 and follow the order in which the types are written below. If two types share
    // a character, the later one is used for the cells.
    for (std::size_t i = 0; i < m.types.size(); ++i) type_id[m.types[i].ch] = static_cast<int>(i) + 1;

    // The header and the cells as the reader gets them; their lines are written from the format's tables.
    map::MapData d;
    d.mapstarta = m.startx;
    d.mapstartb = m.starty;
    d.mapstartd = m.facing;
    d.mapwidth = w;
    d.mapheight = h;
    // Every grid in the table needs its size before the loops below index it. Tiles and zones are
    // filled in here; the other grids are written as Grid constructs them.
    for (const map::CellField& f : map::CELL_FIELDS) d.*f.grid = Grid(w, h);

    // Zone names get indices in order of first use; rectangles listed later win.
    std::vector<std::string> names;
    for (const Zone& z : m.zones) {
        // Zero means not found yet, as real indices start at 1. Zones named A, B, A get 1, 2, 1,
        // and the name list is written with A and B once each.
        int idx = 0;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == z.name) idx = static_cast<int>(i) + 1;
        if (idx == 0) {
            names.push_back(z.name);
            idx = static_cast<int>(names.size());
        }
        // Besides refusing reversed corners, this keeps the tile loops below within the grid. A
        // piece's zone has to fit after its offsets are subtracted: with an x offset of 100, world
        // x 101 is tile 1.
        if (z.x1 < 1 || z.y1 < 1 || z.x2 > w || z.y2 > h || z.x1 > z.x2 || z.y1 > z.y2)
            throw std::runtime_error(m.name + ": zone " + z.name + " lies outside the grid");
        for (int x = z.x1; x <= z.x2; ++x)
            for (int y = z.y1; y <= z.y2; ++y) d.tilezone1[x][y] = idx;
    }
    for (int x = 1; x <= w; ++x) {
        for (int y = 1; y <= h; ++y) {
            // Text rows count from 0 and tiles from 1, with y choosing the row: tile (3, 1) is the
            // third character of the first row.
            const char ch = m.rows[y - 1][x - 1];
            const auto it = type_id.find(ch);
            if (it == type_id.end())
                throw std::runtime_error(m.name + ": no type drawn as '" + std::string(1, ch) + "'");
            d.tile[x][y] = it->second;
        }
    }

    std::ostringstream o;
    o << m.types.size() << '\n';
    for (const Type& t : m.types) o << t.color << '\n' << t.pass << '\n' << t.description << '\n' << t.sound << '\n';
    for (const map::HeaderField& f : map::HEADER_FIELDS) o << d.*f.member << '\n';
    // Goes down each column before moving right, writing all the fields of one cell together. In a
    // map 2 wide and 2 high the cells come as (1,1), (1,2), (2,1), (2,2).
    for (int x = 1; x <= w; ++x)
        for (int y = 1; y <= h; ++y)
            for (const map::CellField& f : map::CELL_FIELDS) o << (d.*f.grid)[x][y] << '\n';
    o << names.size() << '\n';
    for (const std::string& z : names) o << z << '\n';
    o << m.beacons.size() << '\n';
    for (const Beacon& b : m.beacons) o << b.name << '\n' << b.x << '\n' << b.y << '\n';
    o << m.loot.size() << '\n';
    for (const Loot& l : m.loot)
        o << l.name << '\n' << l.x << '\n' << l.y << '\n' << l.amount << '\n' << l.type << '\n' << l.file << '\n';
    return o.str();
}

// Binary mode keeps the line ends as plain LF on Windows too, and an existing file is replaced.
void write(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

// Exits with 2 for wrong arguments, 1 for any error in reading or writing and 0 on success.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_demo_map LAYOUT OUTPUT_FOLDER\n";
        return 2;
    }
    try {
        // The layout is parsed to its end before the output folder is made, so a mistake in a
        // statement leaves the disk untouched.
        const auto maps = read_layout(argv[1]);
        const fs::path out = argv[2];
        fs::create_directories(out);
        std::string floors = "# The floors of " + maps.front().name + ": piece, x offset, y offset, floor.\n";
        for (const MapSpec& m : maps) {
            write(out / m.name, map_file(m));
            if (m.floor != 0)
                floors += m.name + " " + std::to_string(m.offx) + " " + std::to_string(m.offy) + " " +
                          std::to_string(m.floor) + "\n";
        }
        write(out / (maps.front().name + ".floors"), floors);
    } catch (const std::exception& e) {
        std::cerr << "make_demo_map: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
