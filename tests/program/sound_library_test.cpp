// The built sound library places sounds through the program's own math and map tables: loaded from
// the program folder's _internal/ into a registry holding the program's tables, as the program does.
#include <gtest/gtest.h>

#include "config.h"
#include "game_state.h"
#include "modules.h"
#include "registry.h"
#include "support/harness.h"
#include "systems/hrtf.h"
#include "systems/map.h"
#include "systems/sound/sound.h"
#include "systems/volume_overrides.h"
#include "utils/math.h"

namespace {

TEST(SoundLibrary, PlacesSoundsWithTheProgramsMathAndMapTables) {
    registry::Store store;
    modules::register_program_tables(store);
    registry::Registry* saved = registry::current();
    registry::bind(&store);
    registry::load_extension(store, (tbtest::built_game_dir() / "_internal").string(), "sound");
    const auto& sound = registry::require<sound::Api>("sound");

    // The bearing comes from the program's math: 10 tiles ahead, to the right, behind.
    const auto heard = [&](double x, double y) {
        const auto h = sound.hear({.at = sound::Point{x, y}, .listener = sound::Listener{10, 10, 0}});
        return h ? std::make_pair(h->volume, h->pan) : std::make_pair(-10000.0, 0.0);
    };
    EXPECT_EQ(heard(20, 10), std::make_pair(-1080.0, 1.0));
    EXPECT_EQ(heard(10, 20), std::make_pair(-1700.0, 1500.0));
    EXPECT_EQ(heard(0, 10), std::make_pair(-2319.0, 1.0));
    // Floors come from the program's math and map: an air tile upstairs near the source is an opening.
    FloorPiece piece;
    piece.w = piece.h = 30;
    piece.tile.assign(31, std::vector<int>(31, 1));
    piece.tile[22][21] = 3;
    piece.passof = {{1, 1}, {3, 3}};
    gs->floor_pieces[2] = {piece};
    EXPECT_EQ(sound.floor_vertical_distance(2, 1), 20.0);
    EXPECT_EQ(sound.cross_floor_penalty(2, 0, false, 20.5, 20.5), 0.0);
    EXPECT_EQ(sound.cross_floor_muffle(2, 0, 20.5, 20.5), 3);
    EXPECT_EQ(sound.cross_floor_penalty(2, 0, false, 5.5, 5.5), std::nullopt);
    gs->floor_pieces.clear();
    registry::bind(saved);
}

}  // namespace
