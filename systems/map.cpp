#include "systems/map.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "config.h"
#include "utils/console.h"
#include "utils/files.h"
#include "utils/text.h"

namespace map {
namespace {

namespace fs = std::filesystem;

// ---- Latin-1 text --------------------------------------------------------------------------------------

// White space as the map format's trimming knows it, in Latin-1: the ASCII controls \t \n \v \f \r,
// the separators 1C-1F, the blank, NEL (85) and the no-break space (A0).
bool is_space_latin1(unsigned char c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0;
}

std::string_view trim_latin1(std::string_view s) {
    while (!s.empty() && is_space_latin1(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_space_latin1(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string latin1_to_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The same trimming on UTF-8 text that came from a Latin-1 file (NEL and the no-break space are two
// bytes there).
std::string_view trim_utf8(std::string_view s) {
    auto lead_space = [](std::string_view v) -> std::size_t {
        if (v.empty()) return 0;
        const auto c = static_cast<unsigned char>(v[0]);
        if (c < 0x80) return is_space_latin1(c) ? 1 : 0;
        if (c == 0xC2 && v.size() >= 2 && (v[1] == '\x85' || v[1] == '\xA0')) return 2;
        return 0;
    };
    auto trail_space = [](std::string_view v) -> std::size_t {
        if (v.empty()) return 0;
        const auto c = static_cast<unsigned char>(v.back());
        if (c < 0x80) return is_space_latin1(c) ? 1 : 0;
        if ((c == 0x85 || c == 0xA0) && v.size() >= 2 && v[v.size() - 2] == '\xC2') return 2;
        return 0;
    };
    for (std::size_t n; (n = lead_space(s)) != 0;) s.remove_prefix(n);
    for (std::size_t n; (n = trail_space(s)) != 0;) s.remove_suffix(n);
    return s;
}

bool is_crossing_name(std::string_view zone) { return text::lower_ascii(trim_utf8(zone)) == CROSSING_ZONE; }

// "'text'" as the console quotes a bad line.
std::string quoted(std::string_view latin1) { return "'" + latin1_to_utf8(latin1) + "'"; }

// Cuts text into lines at LF, CR LF or CR, one at a time. A last line without a line end is a line;
// a line end at the very end does not start another.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    bool done() const { return pos_ >= text_.size(); }
    std::string_view next() {
        const std::size_t start = pos_;
        std::size_t i = start;
        while (i < text_.size() && text_[i] != '\n' && text_[i] != '\r') ++i;
        const std::string_view line = text_.substr(start, i - start);
        if (i < text_.size() && text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
        pos_ = i + 1;
        return line;
    }
    // How many lines are still to come.
    std::size_t left() const {
        std::size_t n = 0;
        for (std::size_t i = pos_; i < text_.size(); ++i) {
            if (text_[i] == '\n' || text_[i] == '\r') {
                ++n;
                if (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
            }
        }
        const char last = text_.empty() ? '\n' : text_.back();
        if (pos_ < text_.size() && last != '\n' && last != '\r') ++n;
        return n;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// ---- Numbers ---------------------------------------------------------------------------------------------

int saturate(long double v) {
    if (v >= static_cast<long double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<long double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number with an optional sign, fraction and exponent ("12", "-3.9", ".5", "5.", "1e3").
std::optional<double> parse_decimal(std::string_view s) {
    std::string_view body = s;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    std::string_view mant = body.substr(0, body.find_first_of("eE"));
    if (mant.size() < body.size()) {
        std::string_view exp = body.substr(mant.size() + 1);
        if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) exp.remove_prefix(1);
        if (!all_digits(exp)) return std::nullopt;
    }
    const std::size_t dot = mant.find('.');
    const std::string_view ip = mant.substr(0, dot);
    const std::string_view fp = dot == std::string_view::npos ? std::string_view{} : mant.substr(dot + 1);
    if (ip.empty() && fp.empty()) return std::nullopt;
    if ((!ip.empty() && !all_digits(ip)) || (!fp.empty() && !all_digits(fp))) return std::nullopt;
    // from_chars takes no '+'.
    std::string_view digits = s.front() == '+' ? s.substr(1) : s;
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ptr != digits.data() + digits.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Beyond a double: infinity with the sign when the magnitude is large, else 0. The magnitude is
        // the position of the first significant digit shifted by the exponent.
        long long e = 0;
        if (mant.size() < body.size()) {
            std::string_view exp = body.substr(mant.size() + 1);
            const bool neg = exp.front() == '-';
            if (exp.front() == '+' || exp.front() == '-') exp.remove_prefix(1);
            for (char c : exp) e = std::min<long long>(e * 10 + (c - '0'), 1LL << 40);
            if (neg) e = -e;
        }
        const std::size_t first = ip.find_first_not_of('0');
        const long long mag = first != std::string_view::npos
                                  ? static_cast<long long>(ip.size() - first) + e
                                  : -static_cast<long long>(fp.find_first_not_of('0')) + e;
        if (mag <= 0) return 0.0;
        return s.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    return v;
}

// A whole decimal number with an optional sign ("+5", "-12", "007"), held within int's range.
std::optional<long long> parse_whole(std::string_view s) {
    const bool neg = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    if (!all_digits(s)) return std::nullopt;
    long long v = 0;
    for (char c : s) {
        v = v * 10 + (c - '0');
        if (v > (1LL << 40)) break;  // far beyond int; saturates below
    }
    return neg ? -v : v;
}

// ---- Reading files -------------------------------------------------------------------------------------

// A failure that makes a map unusable ("Error loading map").
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A bad line or an early end: the record read so far stands ("Warning: Map parse error").
struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The size and kind are checked before a byte is read: a FIFO named as a map never holds the load.
std::string read_bytes(const fs::path& p) {
    auto read = files::read_capped(p.string(), {.max_bytes = MAX_MAP_BYTES, .tag = {}});
    if (!read.bytes) throw LoadError(read.why);
    return std::move(*read.bytes);
}

// Decompresses a whole gzip file (one or more members).
std::string gunzip(const std::string& in) {
    std::string out;
    // The gzip trailer's size (of the last member, modulo 4 GiB) lets the text be allocated once,
    // instead of doubling its way up with copies held twice.
    if (in.size() >= 18) {
        std::uint32_t isize = 0;
        for (int i = 1; i <= 4; ++i) isize = (isize << 8) | static_cast<unsigned char>(in[in.size() - static_cast<std::size_t>(i)]);
        out.reserve(std::min<std::size_t>(isize, MAX_MAP_BYTES));
    }
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK) throw LoadError("cannot start decompression");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    char buf[65536];
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
        if (out.size() > MAX_MAP_BYTES) {
            inflateEnd(&zs);
            throw LoadError("decompressed map larger than " + std::to_string(MAX_MAP_BYTES) + " bytes");
        }
        if (rc == Z_STREAM_END) {
            if (zs.avail_in == 0) break;
            // Another member follows.
            if (inflateReset(&zs) != Z_OK) break;
            continue;
        }
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
            inflateEnd(&zs);
            throw LoadError("compressed file ended before the end-of-stream marker was reached");
        }
        if (rc != Z_OK) {
            const std::string msg = zs.msg ? zs.msg : "damaged gzip stream";
            inflateEnd(&zs);
            throw LoadError(msg);
        }
    }
    inflateEnd(&zs);
    return out;
}

// A name that stays inside its folder: no separator of either kind, not "." or "..", not empty.
bool is_plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The file `name` in `dir`; map sets made on Windows differ in letter case from the names asked for,
// so a file whose name matches ignoring ASCII case is taken when the exact one is missing.
std::optional<fs::path> find_in_folder(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    const fs::path exact = dir / name;
    if (fs::exists(exact, ec)) return exact;
    std::vector<fs::path> matches;
    const std::string want = text::lower_ascii(name);
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (text::lower_ascii(it->path().filename().string()) == want) matches.push_back(it->path());
    if (matches.empty()) return std::nullopt;
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

fs::path folder_or_maps(const std::optional<std::string>& maps_dir) {
    return maps_dir ? fs::path(*maps_dir) : fs::path(config::MAP_PATH);
}

// ---- The map file's grammar ---------------------------------------------------------------------------

class LineReader {
public:
    explicit LineReader(std::string_view text) : lines_(text) {}

    std::size_t left() const { return lines_.left(); }
    bool done() const { return lines_.done(); }

    std::string_view raw(const char* what) {
        if (lines_.done())
            throw ParseError("unexpected end of file at line " + std::to_string(next_ + 1) + " (" + what + ")");
        ++next_;
        return lines_.next();
    }
    // A number line: trimmed, empty reads 0, else a decimal number truncated toward zero.
    int number(const char* what) {
        const std::string_view line = raw(what);
        const std::string_view t = trim_latin1(line);
        if (t.empty()) return 0;
        // Most lines of a map are short unsigned whole numbers: read those directly.
        if (t.size() <= 9 && all_digits(t)) {
            int v = 0;
            for (char c : t) v = v * 10 + (c - '0');
            return v;
        }
        const auto v = parse_decimal(t);
        if (!v) throw ParseError(where() + "could not convert string to float: " + quoted(t));
        if (!std::isfinite(*v)) throw ParseError(where() + "cannot convert float infinity to integer");
        return saturate(std::trunc(static_cast<long double>(*v)));
    }
    // A text line as it stands, in UTF-8.
    std::string text(const char* what) { return latin1_to_utf8(raw(what)); }
    // A text line that must hold a whole number (blank reads 0).
    int whole_text(const char* what) {
        const std::string_view t = trim_latin1(raw(what));
        if (t.empty()) return 0;
        const auto v = parse_whole(t);
        if (!v) throw ParseError(where() + "invalid literal for int() with base 10: " + quoted(t));
        return saturate(static_cast<long double>(*v));
    }

private:
    std::string where() const { return "line " + std::to_string(next_) + ": "; }

    Lines lines_;
    std::size_t next_ = 0;  // lines read so far
};

// Reads the values in file order into `m`. Throws ParseError with `m` holding what was read, or
// LoadError for a size the file cannot hold.
void parse_map(LineReader& in, MapData& m) {
    m.tiletypes_count = in.number("tile type count");
    for (int id = 1; id <= m.tiletypes_count; ++id) {
        TileTypeInfo t;
        t.color = in.number("tile type colour");
        t.passability = in.number("tile type passability");
        t.description = in.text("tile type description");
        t.sound = in.text("tile type sound");
        m.tiletypes[id] = std::move(t);
    }
    for (const HeaderField& f : HEADER_FIELDS)
        m.*f.member = f.kind == LineKind::number ? in.number(f.what) : in.whole_text(f.what);

    // Every cell takes CELL_LINES lines, so a size the rest of the file cannot hold is a damaged or
    // hostile file: refuse it before allocating grids for it.
    const long long w = m.mapwidth, h = m.mapheight;
    const long long left = static_cast<long long>(in.left());
    if (w > left || h > left || (w > 0 && h > 0 && w * h > left / CELL_LINES)) {
        throw LoadError("map size " + std::to_string(w) + "x" + std::to_string(h) + " does not fit in the file (" +
                        std::to_string(left) + " lines left)");
    }
    for (const CellField& f : CELL_FIELDS) m.*f.grid = Grid(m.mapwidth, m.mapheight);
    for (int x = 1; x <= m.mapwidth; ++x) {
        for (int y = 1; y <= m.mapheight; ++y) {
            for (const CellField& f : CELL_FIELDS) (m.*f.grid)[x][y] = in.number(f.what);
        }
    }

    const int zone_count = in.number("zone count");
    m.zones = {""};
    for (int i = 1; i <= zone_count; ++i) m.zones.push_back(in.text("zone name"));

    const int marker_count = in.number("marker count");
    for (int i = 1; i <= marker_count; ++i) {
        Marker mk;
        mk.name = in.text("marker name");
        mk.x = in.number("marker x");
        mk.y = in.number("marker y");
        m.markers.push_back(std::move(mk));
    }

    const int loot_count = in.number("loot count");
    for (int i = 1; i <= loot_count; ++i) {
        LootRecord r;
        r.name = in.text("loot name");
        r.x = in.number("loot x");
        r.y = in.number("loot y");
        r.amount = in.number("loot amount");
        r.type = in.number("loot type");
        r.file = in.text("loot file");
        m.loot.push_back(std::move(r));
    }

    for (int i = 0; i < TRAILING_LINES && !in.done(); ++i) m.mapdata[i] = in.text("trailing line");
}

// ---- Floors ---------------------------------------------------------------------------------------------

using FloorPieces = decltype(GameState::floor_pieces);

FloorPiece make_piece(const MapData& m, int offx, int offy) {
    FloorPiece p;
    p.offX = offx;
    p.offY = offy;
    p.w = m.mapwidth;
    p.h = m.mapheight;
    p.tile = m.tile;
    for (const auto& [id, t] : m.tiletypes) {
        p.passof[id] = t.passability;
        p.soundof[id] = t.sound;
        p.colorof[id] = t.color;
    }
    p.zone1 = m.tilezone1;
    p.zones = m.zones;
    for (std::size_t i = 0; i < p.zones.size(); ++i) {
        if (is_crossing_name(p.zones[i])) {
            p.cross_idx = static_cast<int>(i);
            break;
        }
    }
    return p;
}

// Splits a trimmed Latin-1 line at runs of white space.
std::vector<std::string_view> fields_of(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space_latin1(static_cast<unsigned char>(s[i]))) ++i;
        const std::size_t start = i;
        while (i < s.size() && !is_space_latin1(static_cast<unsigned char>(s[i]))) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// A whole number that fits an int, else absent.
std::optional<int> whole_int(std::string_view s) {
    const auto v = parse_whole(s);
    if (!v || *v < INT_MIN || *v > INT_MAX) return std::nullopt;
    return static_cast<int>(*v);
}

// The floors of the map's sidecar; none without a readable sidecar.
FloorPieces read_floors(const std::string& mapname, const std::optional<std::string>& maps_dir) {
    FloorPieces floors;

    const fs::path dir = folder_or_maps(maps_dir);
    const auto sidecar = find_in_folder(dir, mapname + ".floors");
    std::error_code ec;
    if (!sidecar || !fs::is_regular_file(*sidecar, ec)) return floors;
    std::string bytes;
    try {
        bytes = read_bytes(*sidecar);
    } catch (const LoadError&) {
        return floors;
    }

    int count = 0;
    std::map<std::string, std::optional<FloorPiece>> pieces;  // by the name the sidecar gives; absent: not found
    for (Lines lines(bytes); !lines.done();) {
        const std::string_view raw = lines.next();
        const std::string_view line = trim_latin1(raw);
        if (line.empty() || line.starts_with("//") || line.starts_with("#")) continue;
        const auto f = fields_of(line);
        if (f.size() < 3) continue;
        const auto offx = whole_int(f[1]);
        const auto offy = whole_int(f[2]);
        if (!offx || !offy) continue;
        ++count;
        std::optional<int> floor_num = f.size() >= 4 ? whole_int(f[3]) : std::nullopt;
        if (!floor_num) floor_num = count;

        const std::string piece = latin1_to_utf8(f[0]);
        // Each piece file is read once per sidecar, however many lines name it; its pieces share
        // their grids.
        auto known = pieces.find(piece);
        if (known == pieces.end()) {
            const auto data = is_plain_name(piece) ? loadmap(piece, dir.string()) : std::nullopt;
            known = pieces.emplace(piece, data ? std::optional<FloorPiece>(make_piece(*data, 0, 0)) : std::nullopt).first;
        }
        if (!known->second) {
            console::line("[Floors] piece not found: " + piece);
            continue;
        }
        FloorPiece placed = *known->second;
        placed.offX = *offx;
        placed.offY = *offy;
        floors[*floor_num].push_back(std::move(placed));
        console::line("[Floors] floor " + std::to_string(*floor_num) + ": + " + piece + " @ (" + std::to_string(*offx) +
                "," + std::to_string(*offy) + ") " + std::to_string(known->second->w) + "x" +
                std::to_string(known->second->h));
    }
    return floors;
}

// ---- Tile lookup -----------------------------------------------------------------------------------------

bool in_grid(const Grid& g, long long x, long long y) { return g.contains(x, y); }

bool in_base_bounds(int wx, int wy) { return wx >= 1 && wy >= 1 && wx <= gs->mapwidth && wy <= gs->mapheight; }

// The base map's tile-type id at a world tile; absent outside the map or where the grid holds none.
std::optional<int> base_tile(int wx, int wy) {
    if (!in_base_bounds(wx, wy) || !in_grid(gs->tile, wx, wy)) return std::nullopt;
    return gs->tile[wx][wy];
}

struct PieceHit {
    const FloorPiece* piece = nullptr;
    int lx = 0;
    int ly = 0;
};

// The first piece of the floor that covers the world tile, with the tile's local coordinates.
PieceHit piece_at(int floor, int wx, int wy) {
    const auto it = gs->floor_pieces.find(floor);
    if (it == gs->floor_pieces.end()) return {};
    for (const FloorPiece& p : it->second) {
        const long long lx = static_cast<long long>(wx) - p.offX;
        const long long ly = static_cast<long long>(wy) - p.offY;
        if (lx >= 1 && lx <= p.w && ly >= 1 && ly <= p.h) return {&p, static_cast<int>(lx), static_cast<int>(ly)};
    }
    return {};
}

template <class V>
std::optional<V> lookup(const std::map<int, V>& table, int id) {
    const auto it = table.find(id);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// One answer of a tile-type table on a floor; absent for a void tile.
template <class V>
std::optional<V> floor_lookup(int floor, int wx, int wy, const std::map<int, V>& base_table,
                              std::map<int, V> FloorPiece::*piece_table) {
    if (floor == 0) {
        const auto id = base_tile(wx, wy);
        return id ? lookup(base_table, *id) : std::nullopt;
    }
    const PieceHit hit = piece_at(floor, wx, wy);
    if (!hit.piece || !in_grid(hit.piece->tile, hit.lx, hit.ly)) return std::nullopt;
    return lookup(hit.piece->*piece_table, hit.piece->tile[hit.lx][hit.ly]);
}

// The remembered tile of the last beacon refresh.
std::pair<int, int> beacon_tile{-1, -1};

}  // namespace

// ---- Loading ----------------------------------------------------------------------------------------------

std::optional<MapData> loadmap(const std::string& mapname, const std::optional<std::string>& maps_dir) {
    if (!is_plain_name(mapname)) return std::nullopt;
    const fs::path dir = folder_or_maps(maps_dir);
    const auto found = find_in_folder(dir, mapname);
    if (!found) return std::nullopt;
    const std::string filepath = found->string();

    MapData m;
    try {
        std::string bytes = read_bytes(*found);
        if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
            static_cast<unsigned char>(bytes[1]) == 0x8B)
            bytes = gunzip(bytes);
        LineReader in(bytes);
        try {
            parse_map(in, m);
        } catch (const ParseError& e) {
            console::line("Warning: Map parse error at " + filepath + ": " + e.what());
        }
    } catch (const LoadError& e) {
        console::line("Error loading map " + filepath + ": " + e.what());
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        console::line("Error loading map " + filepath + ": out of memory");
        return std::nullopt;
    }
    return m;
}

namespace {

// What applying a map writes into the game state, built aside first: running out of memory while it
// is built leaves the game state as it was.
struct AppliedMap {
    Grid tile, tilezone1, tilezone2;
    std::map<int, int> passability;
    std::map<int, std::string> sound;
    std::map<int, int> color;
    std::vector<std::string> zones;
    std::vector<Marker> markers;
    std::vector<LootEntry> loot;
};

AppliedMap stage(const MapData& m) {
    AppliedMap a;
    a.tile = m.tile;  // the grids share the record's cells
    a.tilezone1 = m.tilezone1;
    a.tilezone2 = m.tilezone2;
    for (const auto& [id, t] : m.tiletypes) {
        a.passability[id] = t.passability;
        a.sound[id] = t.sound;
        a.color[id] = t.color;
    }
    a.zones = m.zones;
    a.markers = m.markers;
    a.loot.reserve(m.loot.size());
    for (const LootRecord& r : m.loot) {
        LootEntry e;
        e.name = r.name;
        e.x = r.x;
        e.y = r.y;
        e.amount = r.amount;
        e.type = r.type;
        e.file = r.file;
        e.channel = 0;
        a.loot.push_back(std::move(e));
    }
    return a;
}

// Moves the staged map into the game state; nothing here allocates.
void commit(const MapData& m, AppliedMap&& a) noexcept {
    gs->mapwidth = m.mapwidth;
    gs->mapheight = m.mapheight;
    gs->mymap.clear();
    gs->tile = std::move(a.tile);
    gs->tiletype_lookup = std::move(a.passability);
    gs->tilesound = std::move(a.sound);
    gs->tilecolor = std::move(a.color);
    gs->mya = static_cast<double>(m.mapstarta);
    gs->myb = static_cast<double>(m.mapstartb);
    gs->mytheda = static_cast<double>(m.mapstartd);
    gs->mytheda2 = static_cast<double>(m.mapstartd);
    gs->tilezone1 = std::move(a.tilezone1);
    gs->tilezone2 = std::move(a.tilezone2);
    gs->zones = std::move(a.zones);
    gs->myzone1.clear();
    gs->myzone2.clear();
    gs->all_markers = std::move(a.markers);
    gs->selectedmark = 0;
    gs->markpause = 0;
    gs->loot = std::move(a.loot);
}

}  // namespace

void apply_map_to_gamestate(const MapData& m) {
    commit(m, stage(m));
    refresh_beacons(true);  // after the start position is set
}

bool load_and_apply_map(const std::string& mapname, const std::optional<std::string>& maps_dir) {
    const auto m = loadmap(mapname, maps_dir);
    if (!m) return false;
    // Everything that can run out of memory is built before the game state changes.
    AppliedMap staged;
    FloorPieces floors;
    try {
        staged = stage(*m);
        floors = read_floors(mapname, maps_dir);
    } catch (const std::bad_alloc&) {
        const auto found = find_in_folder(folder_or_maps(maps_dir), mapname);
        console::line("Error loading map " + (found ? found->string() : mapname) + ": out of memory");
        return false;
    }
    commit(*m, std::move(staged));
    gs->mymap = mapname;
    gs->floor = 0;
    gs->floor_pieces = std::move(floors);
    refresh_beacons(true);  // after the start position is set
    return true;
}

// ---- Tile and floor queries ----------------------------------------------------------------------------

int floor_passability(int floor, int wx, int wy) {
    return floor_lookup(floor, wx, wy, gs->tiletype_lookup, &FloorPiece::passof).value_or(PASS_VOID);
}

std::string floor_tile_sound(int floor, int wx, int wy) {
    return floor_lookup(floor, wx, wy, gs->tilesound, &FloorPiece::soundof).value_or(std::string{});
}

std::optional<int> floor_tile_color(int floor, int wx, int wy) {
    return floor_lookup(floor, wx, wy, gs->tilecolor, &FloorPiece::colorof);
}

std::string floor_zone1_name(int floor, int wx, int wy) {
    const Grid* zone1 = nullptr;
    const std::vector<std::string>* zones = nullptr;
    long long x = wx, y = wy;
    if (floor == 0) {
        if (!in_base_bounds(wx, wy)) return {};
        zone1 = &gs->tilezone1;
        zones = &gs->zones;
    } else {
        const PieceHit hit = piece_at(floor, wx, wy);
        if (!hit.piece) return {};
        zone1 = &hit.piece->zone1;
        zones = &hit.piece->zones;
        x = hit.lx;
        y = hit.ly;
    }
    if (!in_grid(*zone1, x, y)) return {};
    const int index = (*zone1)[x][y];
    if (index <= 0 || static_cast<std::size_t>(index) >= zones->size()) return {};
    return (*zones)[index];
}

bool floor_pad_at(int floor, int wx, int wy) {
    if (floor_passability(floor, wx, wy) != PASS_AIR) return false;
    if (floor == 0) return in_base_bounds(wx, wy) && is_crossing_name(floor_zone1_name(0, wx, wy));
    const PieceHit hit = piece_at(floor, wx, wy);
    if (!hit.piece || hit.piece->cross_idx == 0 || !in_grid(hit.piece->zone1, hit.lx, hit.ly)) return false;
    return hit.piece->zone1[hit.lx][hit.ly] == hit.piece->cross_idx;
}

FloorMove resolve_floor_move(int floor, int tx, int ty) {
    if (floor_passability(floor, tx, ty) == PASS_GROUND) return {floor, true, false};
    if (floor_pad_at(floor, tx, ty)) {
        std::vector<int> candidates{0};
        for (const auto& entry : gs->floor_pieces) candidates.push_back(entry.first);
        for (int c : candidates) {
            if (c == floor) continue;
            if (floor_passability(c, tx, ty) == PASS_GROUND) return {c, true, true};
        }
    }
    return {floor, false, false};
}

// ---- Queries at a position ---------------------------------------------------------------------------------

int get_tile_at(double x, double y) { return base_tile(world_tile(x), world_tile(y)).value_or(0); }

int get_tile_passability(double x, double y) {
    if (gs->floor != 0) return floor_passability(gs->floor, world_tile(x), world_tile(y));
    const int id = get_tile_at(x, y);
    if (id == 0) return PASS_VOID;
    return lookup(gs->tiletype_lookup, id).value_or(PASS_VOID);
}

std::string get_tile_sound(double x, double y) {
    if (gs->floor != 0) return floor_tile_sound(gs->floor, world_tile(x), world_tile(y));
    const int id = get_tile_at(x, y);
    if (id == 0) return {};
    return lookup(gs->tilesound, id).value_or(std::string{});
}

// ---- Nearest beacons ---------------------------------------------------------------------------------------

void refresh_beacons(bool force) {
    const std::pair<int, int> here{world_tile(gs->mya), world_tile(gs->myb)};
    if (!force && here == beacon_tile) return;
    beacon_tile = here;

    std::vector<std::pair<double, const Marker*>> order;
    order.reserve(gs->all_markers.size());
    for (const Marker& m : gs->all_markers) {
        const double dx = m.x - gs->mya;
        const double dy = m.y - gs->myb;
        order.emplace_back(dx * dx + dy * dy, &m);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    const int n = static_cast<int>(std::min<std::size_t>(order.size(), MAX_BEACONS));
    gs->markers = n;
    gs->mark = {};
    gs->ma = {};
    gs->mb = {};
    for (int i = 0; i < n; ++i) {
        gs->mark[i + 1] = order[i].second->name;
        gs->ma[i + 1] = order[i].second->x;
        gs->mb[i + 1] = order[i].second->y;
    }
}

// ---- The table ------------------------------------------------------------------------------------------

const Api& api() {
    static const Api table{
        .pass_void = PASS_VOID,
        .pass_ground = PASS_GROUND,
        .pass_wall = PASS_WALL,
        .pass_air = PASS_AIR,
        .pass_water = PASS_WATER,
        .crossing_zone = "~crossing",
        .floor_passability = &floor_passability,
        .floor_tile_sound = &floor_tile_sound,
        .floor_zone1_name = &floor_zone1_name,
        .floor_tile_color = &floor_tile_color,
        .floor_pad_at = &floor_pad_at,
        .resolve_floor_move = &resolve_floor_move,
        .get_tile_at = &get_tile_at,
        .get_tile_passability = &get_tile_passability,
        .get_tile_sound = &get_tile_sound,
        .load_and_apply_map = &load_and_apply_map,
        .refresh_beacons = &refresh_beacons,
        .world_tile = &world_tile,
    };
    return table;
}

}  // namespace map
