#include "entities/truck_ride.h"

namespace truck_ride {

// Not built yet: does nothing until this module's own parts are built.
void update_truck_ride() {}

}  // namespace truck_ride
