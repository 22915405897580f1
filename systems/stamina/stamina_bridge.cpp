// Linked into every binary but the `stamina` library: its functions, called through its table.
#include "systems/stamina/stamina.h"
#include "registry.h"

namespace stamina {
namespace {
const Api& t() { return registry::table<Api>("stamina"); }
}  // namespace

void tick() { return t().tick(); }
std::tuple<double, double, double> status() { return t().status(); }
std::pair<double, double> bars() { return t().bars(); }
double factor() { return t().factor(); }
void reset() { t().reset(); }
void seed(double cur, double max_) { t().seed(cur, max_); }
double spend(double cost) { return t().spend(cost); }

}  // namespace stamina
