#include "systems/ambient.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <vector>

#include "systems/sound/sound.h"
#include "systems/sound_names.h"
#include "systems/world_random.h"

namespace ambient {
namespace {

using sound::ChannelId;

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int whole(double v) { return static_cast<int>(std::trunc(v)); }

void stop_channel(int& channel) {
    if (channel) sound::get_sound_manager().stop(channel);
    channel = 0;
}

// The emitter's sound: its range token expanded, then found in the pack; "" when there is none or
// the name would leave the pack.
std::string emitter_file(const LootEntry& e) {
    if (!sound_names::inside_pack(e.file)) return "";
    const std::string name = resolve_ambient_file(e.file);
    if (!sound_names::inside_pack(name)) return "";
    return sound_names::find_cached(name);
}

// An emitter's sound at (x, y) within `range`, through the positional model's own wall term.
sound::Placement emitter_at(double x, double y, double range) {
    return {.at = sound::Point{x, y}, .range = range, .muffle_factor = MUFFLE_FACTOR};
}

// The nearest tile of the entry's zone within `maxsounddistance`, with its (volume, pan) on the
// mixer scale: full and centred inside the zone, otherwise placed and spread. None when out of reach
// or silent.
struct AreaHit {
    std::pair<int, int> tile;
    double distance;
    double volume;
    double pan;
    bool placed;  // placed at `tile`; else centred
};

// The zone's sound at the level and pan of `hit`: placed at its tile, or centred.
sound::Placement area_sound(const AreaHit& hit) {
    sound::Placement p = hit.placed ? emitter_at(hit.tile.first, hit.tile.second, gs->maxsounddistance)
                                    : sound::Placement{};
    p.volume = hit.volume;
    p.pan = hit.pan;
    return p;
}

std::optional<AreaHit> area_target(const LootEntry& e) {
    const double range = gs->maxsounddistance;
    const auto [tile, distance] = detail::area_closest(*e.region, gs->mya, gs->myb, range);
    if (!tile) return std::nullopt;
    if (distance < 1.0) return AreaHit{*tile, distance, 1.0, 0.0, false};
    const auto heard = sound::hear(emitter_at(tile->first, tile->second, range));
    if (!heard) return AreaHit{*tile, distance, -1.0, 0.0, false};
    const double spread = std::min(1.0, distance / PAN_SPREAD_DIST);
    return AreaHit{*tile, distance, sound::ds_volume_to_mixer(heard->volume),
                   sound::ds_pan_to_mixer(heard->pan) * spread, true};
}

void process_rare_area(LootEntry& e, int rarity) {
    if (world_random::uniform(1, rarity) != 1) return;
    const std::optional<AreaHit> hit = area_target(e);
    if (!hit || hit->volume < 0.0) return;
    sound::Placement once = area_sound(*hit);
    once.file = emitter_file(e);
    once.track = hit->placed;
    sound::play_at(once);
}

void process_area_ambient(LootEntry& e) {
    if (!e.region) e.region = detail::area_region(e);
    if (e.region->buckets.empty()) return;
    if (e.amount > 1) {
        process_rare_area(e, e.amount);
        return;
    }
    const std::optional<AreaHit> hit = area_target(e);
    if (!hit || hit->volume < 0.0) {
        stop_channel(e.channel);
        e.vol = 0.0;
        return;
    }
    const double target = hit->volume * std::clamp(gs->ambientvolume, 0, 100) / 100.0;
    e.vol += (target - e.vol) * AREA_SMOOTH;
    e.pan += (hit->pan - e.pan) * AREA_SMOOTH;
    sound::Placement loop = area_sound(*hit);
    loop.volume = e.vol;
    loop.pan = e.pan;
    loop.loop = true;
    if (!sound::get_sound_manager().is_playing(e.channel)) {
        loop.file = emitter_file(e);
        if (loop.file.empty()) return;
        e.channel = static_cast<int>(sound::play_at(loop));
    } else {
        sound::relevel_at(e.channel, loop);
    }
}

void process_point_loop(LootEntry& e) {
    if (sound::get_sound_manager().is_playing(e.channel)) return;
    // The file is looked up only for an emitter within hearing; one out of hearing, or without its
    // file, keeps its channel record.
    std::string file;
    sound::Placement loop = emitter_at(e.x, e.y, gs->maxsounddistance);
    loop.choose_file = [&] { return file = emitter_file(e); };
    loop.loop = true;
    const ChannelId ch = sound::play_at(loop);
    if (!file.empty()) e.channel = static_cast<int>(ch);
}

void process_rare_point(const LootEntry& e, int rarity) {
    if (world_random::uniform(1, rarity) != 1) return;
    sound::Placement once = emitter_at(e.x, e.y, gs->maxsounddistance);
    once.choose_file = [&e] { return emitter_file(e); };
    once.track = true;
    sound::play_at(once);
}

// A locator at the loot, quieter by the squared distance's fall-off.
sound::Placement locator_at(const MapLoot& item) {
    const double dx = item.x - gs->mya;
    const double dy = item.y - gs->myb;
    sound::Placement p = emitter_at(item.x, item.y, MAX_LOOT_DIST);
    p.boost_ds = -(dx * dx + dy * dy) * LOOT_DIST_SQ_PENALTY;
    return p;
}

std::string locator_name(const MapLoot& item) {
    if (item.name == "Crate") return "Crate.ogg";
    if (item.file == "Quest" || item.file == "Special" || item.file == "Baby" || item.file == "Crate")
        return item.file + ".ogg";
    return "Corpse" + std::to_string(world_random::uniform(1, 5)) + ".ogg";
}

}  // namespace

void init_ambient(const std::string&) {}

std::string resolve_ambient_file(const std::string& field) {
    // base "[" n ["," m] "]", blanks allowed around the numbers and after the bracket.
    std::size_t end = field.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(field[end - 1]))) --end;
    if (end == 0 || field[end - 1] != ']') return field;
    const std::size_t open = field.rfind('[', end - 1);
    if (open == std::string::npos) return field;
    const std::string inside = field.substr(open + 1, end - 1 - open - 1);
    std::size_t i = 0;
    auto blanks = [&] {
        while (i < inside.size() && std::isspace(static_cast<unsigned char>(inside[i]))) ++i;
    };
    auto number = [&]() -> std::optional<long long> {
        const std::size_t start = i;
        while (i < inside.size() && std::isdigit(static_cast<unsigned char>(inside[i]))) ++i;
        if (i == start || i - start > 9) return std::nullopt;
        return std::stoll(inside.substr(start, i - start));
    };
    blanks();
    const auto first = number();
    if (!first) return field;
    blanks();
    long long lo = 1, hi = *first;
    if (i < inside.size() && inside[i] == ',') {
        ++i;
        blanks();
        const auto second = number();
        if (!second) return field;
        blanks();
        lo = *first;
        hi = *second;
        if (hi < lo) std::swap(lo, hi);
    }
    if (i != inside.size()) return field;
    const int pick = world_random::uniform(static_cast<int>(lo), static_cast<int>(hi));
    return field.substr(0, open) + std::to_string(pick);
}

void process_ambient_sounds() {
    if (!gs || gs->loot.empty()) return;
    for (LootEntry& e : gs->loot) {
        if (e.type < 3) continue;
        if (e.floor != gs->floor) {
            stop_channel(e.channel);
            continue;
        }
        if (e.file.empty()) continue;
        switch (e.type) {
            case 3:
            case 4: process_point_loop(e); break;
            case 7: process_area_ambient(e); break;
            case 5: process_rare_point(e, RARITY_TYPE5); break;
            case 6: process_rare_point(e, RARITY_TYPE6); break;
            default: break;
        }
    }
}

void update_ambient_positions() {
    if (!gs || gs->loot.empty()) return;
    auto& manager = sound::get_sound_manager();
    for (LootEntry& e : gs->loot) {
        if (e.type != 3 && e.type != 4) continue;
        if (e.floor != gs->floor) {
            stop_channel(e.channel);
            continue;
        }
        if (!e.channel || !manager.is_playing(e.channel)) {
            e.channel = 0;
            continue;
        }
        if (!sound::relevel_at(e.channel, emitter_at(e.x, e.y, gs->maxsounddistance))) stop_channel(e.channel);
    }
}

void process_loot_sounds(const std::string& sound_path) {
    if (!gs || gs->map_loot.empty()) return;
    auto& manager = sound::get_sound_manager();
    for (auto& [id, item] : gs->map_loot) {
        if (item.floor != gs->floor) {
            stop_channel(item.channel);
            continue;
        }
        const auto seen = gs->los_cache.find(id);
        if (seen == gs->los_cache.end() || !seen->second) continue;
        const double dx = item.x - gs->mya;
        const double dy = item.y - gs->myb;
        if (dx * dx + dy * dy > MAX_LOOT_DIST * MAX_LOOT_DIST) continue;
        if (manager.is_playing(item.channel)) continue;
        // The variant is drawn only for a locator within hearing; one out of hearing, or without its
        // file, keeps its channel record.
        std::string file;
        sound::Placement once = locator_at(item);
        once.choose_file = [&] {
            return file = sound_names::exact_file(sound_names::join(sound_path, "Items/" + locator_name(item)))
                              .value_or("");
        };
        const ChannelId ch = sound::play_at(once);
        if (!file.empty()) item.channel = static_cast<int>(ch);
    }
}

void update_loot_sound_positions(const std::string&) {
    if (!gs || gs->map_loot.empty()) return;
    auto& manager = sound::get_sound_manager();
    for (auto& [id, item] : gs->map_loot) {
        if (!item.channel || !manager.is_playing(item.channel)) {
            item.channel = 0;
            continue;
        }
        if (!sound::relevel_at(item.channel, locator_at(item))) stop_channel(item.channel);
    }
}

void stop_all_ambient() {
    if (!gs) return;
    for (LootEntry& e : gs->loot) stop_channel(e.channel);
    for (auto& [id, item] : gs->map_loot) stop_channel(item.channel);
}

namespace detail {

ZoneRegion area_region(const LootEntry& entry) {
    ZoneRegion region;
    const bool layer1 = entry.name.size() >= 2 && entry.name.compare(entry.name.size() - 2, 2, "z1") == 0;
    const Grid& grid = layer1 ? gs->tilezone1 : gs->tilezone2;
    const int w = gs->mapwidth, h = gs->mapheight;
    const int tx = entry.x, ty = entry.y;
    int zone = 0;
    if (!grid.empty() && tx >= 1 && tx <= w && ty >= 1 && ty <= h) zone = grid[tx][ty];
    if (zone <= 0) return region;
    std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> buckets;
    bool first = true;
    for (int x = 1; x <= w; ++x)
        for (int y = 1; y <= h; ++y)
            if (grid[x][y] == zone) {
                buckets[{floor_div(x, ZoneRegion::BUCKET), floor_div(y, ZoneRegion::BUCKET)}].emplace_back(x, y);
                if (first) region.low = region.high = {x, y};
                first = false;
                region.low = {std::min(region.low.first, x), std::min(region.low.second, y)};
                region.high = {std::max(region.high.first, x), std::max(region.high.second, y)};
            }
    region.buckets.reserve(buckets.size());
    for (auto& [key, tiles] : buckets) region.buckets.emplace_back(key, std::move(tiles));
    return region;
}

namespace {

// The search's best so far: the squared distance, and where the tile stands in the order of a scan
// of every tile (bucket by bucket, each bucket's tiles in turn). Of equally near tiles the one a
// scan meets first wins, whatever order the buckets and columns are visited in.
struct Nearest {
    double d2;
    std::size_t bucket = 0;
    std::size_t index = 0;
    bool found = false;

    bool beaten_by(double d, std::size_t b, std::size_t i) const {
        if (d < d2) return true;
        return found && d == d2 && std::make_pair(b, i) < std::make_pair(bucket, index);
    }
};

// Offers the nearest tile of one column, tiles [begin, end) of a bucket (one x, y rising). Along a
// column the squared distance falls up to the listener's row and rises after it, so the nearest is
// next to that row; of equals below it the lowest comes first in a scan.
void offer_column(const std::vector<std::pair<int, int>>& tiles, std::size_t bucket, std::size_t begin,
                  std::size_t end, double x, double y, Nearest& best) {
    auto d2_of = [&](std::size_t i) {
        const double dx = tiles[i].first - x, dy = tiles[i].second - y;
        return dx * dx + dy * dy;
    };
    const auto row = std::partition_point(tiles.begin() + static_cast<std::ptrdiff_t>(begin),
                                          tiles.begin() + static_cast<std::ptrdiff_t>(end),
                                          [&](const std::pair<int, int>& t) { return t.second <= y; });
    const std::size_t above = static_cast<std::size_t>(row - tiles.begin());
    std::size_t pick = above;
    double d = 0.0;
    if (above > begin) {
        std::size_t below = above - 1;
        d = d2_of(below);
        if (above < end && d2_of(above) < d) {
            d = d2_of(above);
        } else {
            while (below > begin && d2_of(below - 1) == d) --below;
            pick = below;
        }
    } else if (above < end) {
        d = d2_of(above);
    } else {
        return;
    }
    if (best.beaten_by(d, bucket, pick)) best = {d, bucket, pick, true};
}

// Offers the nearest tile of one bucket: its columns from the listener's outwards on each side, until
// a column lies farther across than the best so far.
void offer_bucket(const std::vector<std::pair<int, int>>& tiles, std::size_t bucket, double x, double y,
                  Nearest& best) {
    auto column_reach = [&](std::size_t i) {
        const double dx = tiles[i].first - x;
        return dx * dx;
    };
    const std::size_t split = static_cast<std::size_t>(
        std::partition_point(tiles.begin(), tiles.end(), [&](const std::pair<int, int>& t) { return t.first <= x; }) -
        tiles.begin());
    // Columns at or left of the listener, nearest first.
    for (std::size_t end = split; end > 0;) {
        const int column = tiles[end - 1].first;
        if (column_reach(end - 1) > best.d2) break;
        const std::size_t begin = static_cast<std::size_t>(
            std::partition_point(tiles.begin(), tiles.begin() + static_cast<std::ptrdiff_t>(end),
                                 [&](const std::pair<int, int>& t) { return t.first < column; }) -
            tiles.begin());
        offer_column(tiles, bucket, begin, end, x, y, best);
        end = begin;
    }
    // Columns right of the listener, nearest first.
    for (std::size_t begin = split; begin < tiles.size();) {
        const int column = tiles[begin].first;
        if (column_reach(begin) > best.d2) break;
        const std::size_t end = static_cast<std::size_t>(
            std::partition_point(tiles.begin() + static_cast<std::ptrdiff_t>(begin), tiles.end(),
                                 [&](const std::pair<int, int>& t) { return t.first <= column; }) -
            tiles.begin());
        offer_column(tiles, bucket, begin, end, x, y, best);
        begin = end;
    }
}

}  // namespace

std::pair<std::optional<std::pair<int, int>>, double> area_closest(const ZoneRegion& region, double x, double y,
                                                                   double max_dist) {
    Nearest best{max_dist * max_dist};
    auto none = [&] { return std::make_pair(std::optional<std::pair<int, int>>(), max_dist); };
    if (region.buckets.empty()) return none();
    // No tile can come nearer than the rectangle holding them all.
    {
        const double nx = std::clamp(x, double(region.low.first), double(region.high.first)) - x;
        const double ny = std::clamp(y, double(region.low.second), double(region.high.second)) - y;
        if (nx * nx + ny * ny >= best.d2) return none();
    }
    const int bx = floor_div(whole(x), ZoneRegion::BUCKET);
    const int by = floor_div(whole(y), ZoneRegion::BUCKET);
    const int r = floor_div(whole(max_dist), ZoneRegion::BUCKET) + 1;
    // The buckets within reach with the least squared distance any of their tiles could have, nearest
    // first; a bucket that cannot come strictly nearer than the reach is left out.
    std::vector<std::pair<double, std::size_t>> near;
    const auto& buckets = region.buckets;
    for (int ox = -r; ox <= r; ++ox) {
        const std::pair<int, int> from{bx + ox, by - r};
        auto it = std::partition_point(buckets.begin(), buckets.end(),
                                       [&](const auto& b) { return b.first < from; });
        for (; it != buckets.end() && it->first.first == bx + ox && it->first.second <= by + r; ++it) {
            const double x0 = it->first.first * ZoneRegion::BUCKET, y0 = it->first.second * ZoneRegion::BUCKET;
            const double nx = std::clamp(x, x0, x0 + ZoneRegion::BUCKET - 1) - x;
            const double ny = std::clamp(y, y0, y0 + ZoneRegion::BUCKET - 1) - y;
            const double reach = nx * nx + ny * ny;
            if (reach >= best.d2) continue;
            near.emplace_back(reach, static_cast<std::size_t>(it - buckets.begin()));
        }
    }
    std::sort(near.begin(), near.end());
    for (const auto& [reach, b] : near) {
        // Later buckets can hold no nearer tile; one as near counts only when a scan meets it first.
        if (reach > best.d2) break;
        if (reach == best.d2 && (!best.found || b > best.bucket)) continue;
        offer_bucket(buckets[b].second, b, x, y, best);
    }
    if (!best.found) return none();
    return {buckets[best.bucket].second[best.index], std::sqrt(best.d2)};
}

}  // namespace detail

const Api& api() {
    static const Api table{.stop_all_ambient = stop_all_ambient,
                           .init_ambient = init_ambient,
                           .process_ambient_sounds = process_ambient_sounds,
                           .update_ambient_positions = update_ambient_positions,
                           .process_loot_sounds = process_loot_sounds,
                           .update_loot_sound_positions = update_loot_sound_positions};
    return table;
}

}  // namespace ambient
