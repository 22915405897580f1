/*
 * Pins the rider to the truck on floor 0 and turns both headings by part of the truck's turn, with
 * `ride_prev_heading` tracking what was applied.
 */
#include "entities/truck_ride.h"

#include "game_state.h"
#include "utils/math.h"

namespace truck_ride {

void update_truck_ride() {
    if (!gs) return;
    const auto it = gs->mp_trucks.find(gs->riding_truck);
    if (gs->riding_truck == 0 || it == gs->mp_trucks.end()) return;
    const MpTruck& t = it->second;
    gs->mya = t.x;
    gs->myb = t.y;
    gs->floor = 0;
    // The wrap yields the shorter signed turn: from 350 to 10 it is +20, so this call turns by 7.
    const double step = (math::floor_mod(t.heading - gs->ride_prev_heading + 540.0, 360.0) - 180.0) * RIDE_TURN_SMOOTH;
    if (step == 0.0) return;
    gs->mytheda = math::floor_mod(gs->mytheda + step, 360.0);
    gs->mytheda2 = math::floor_mod(gs->mytheda2 + step, 360.0);
    gs->ride_prev_heading = math::floor_mod(gs->ride_prev_heading + step, 360.0);
}

const Api& api() {
    static const Api table{.update_truck_ride = update_truck_ride};
    return table;
}

}  // namespace truck_ride
