#pragma once
// The game state: the client's single mutable store, one instance `gs` for the whole run.
//
// Every module of the program and of the extension libraries reads and writes these fields directly,
// on the main thread only, with no accessors and no locks. Field names are part of the interface
// between the binaries, so they keep their historic spellings. Each field starts at the value it has
// in a freshly started client, so `GameState{}` is that client's state.
//
// Conventions: positions are in tiles (x east, y south), headings in degrees (0 east, 90 south,
// 180 west, 270 north). Grids are indexed [x][y] with index 0 of each dimension left empty. Slot
// arrays count from 1 and leave index 0 empty. Channel ids are 0 (nothing playing) or an id the sound
// engine gave. Three clocks appear: the media clock in whole milliseconds, the monotonic clock in
// seconds, and counts of primary ticks.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "utils/grid.h"
#include "utils/ordered_map.h"

// Slot array lengths. Slots count from 1 and index 0 stays empty, so each array is one longer than
// the number of slots. Fixed-size arrays: a writer cannot change the length.
inline constexpr int ITEM_SLOTS = 71;    // inventory slots 1..70 (inventory::MAX_SLOTS)
inline constexpr int BEACON_SLOTS = 14;  // nearest-beacon slots 1..13 (map::MAX_BEACONS)
inline constexpr int RING_SLOTS = 17;    // radar directions 1..16

// Tile grids (`Grid`, utils/grid.h) are indexed [x][y], cells 1..mapwidth by 1..mapheight once a map
// is loaded.

// A server loot id, kept as it came (a number or a text) so a pickup request sends it back unchanged.
using LootId = std::variant<std::int64_t, std::string>;

// ---- Records of the online world (built, updated and removed by the network session) ----------------

struct MpZombie {
    int type = 1;  // zombie kind; 1 when the server gives none
    int state = 0; // 0 idle, 2 sauntering, 3 walking, 4 chasing
    double x = 0.0;
    double y = 0.0;
    int floor = 0;
    double px = 0.0; // position before the last update
    double py = 0.0;
    bool burning = false;
    int zcry = 0;       // channel id of its growl
    int zstep = 0;      // footstep phase; drawn 0..7 when the session creates the record
    double zfreq = 1.0; // voice pitch; drawn from 0.8 up to 1.2 when the session creates the record
    int fire_ch = 0;    // channel id of its fire crackle
};

// Another player, a zombie player, or a civilian or guard run by the server.
struct MpPlayer {
    std::string name;
    double x = 0.0;
    double y = 0.0;
    int floor = 0;
    double px = 0.0; // position before the last update
    double py = 0.0;
    int noise = 0;         // reported gait: 0 still, 1 sneak, 2 walk, 3 run
    double foot_px = 0.0;  // where its last footstep was played
    double foot_py = 0.0;
    double step_delay = 0.0; // footstep accumulator
    int next_foot = 1;       // 1 or 2
    bool bot = false;        // a civilian or guard
    int goal = 0;            // the bot's goal; 7 = following a player
    int prev_goal = 0;       // goal before the last update
    int voice = 0;
    int breath = 0; // breathing style
    double tired = 0.0;
    double pitch = 1.0; // a 0 from the server becomes 1.0
    bool mine = false;  // this bot follows the local player
    bool guard = false;
    bool behflee = false; // flees from the behemoth
    bool zombie = false;
    bool burrowed = false;
    bool burning = false;
    int cry = 0;       // channel id of its voice line
    int breath_ch = 0; // channel id of its breathing loop
    int fire_ch = 0;   // channel id of its fire crackle
    int growl_ch = 0;  // channel id of its growl (zombie players)
    int hb_next = 0;   // calls until its next prey heartbeat
};

struct Behemoth {
    double x = 0.0;
    double y = 0.0;
    double px = 0.0;
    double py = 0.0;
    double heading = 0.0;
    int state = 0;
    double hp = 0.0;
    double maxHp = 0.0;
    int floor = 0;
};

struct MpTruck {
    double x = 0.0;
    double y = 0.0;
    double px = 0.0;
    double py = 0.0;
    double heading = 0.0;
    double speed = 0.0;               // the server's speed; 1.2 is cruising
    int ch_lo = 0;                    // channel ids of the engine's two crossfaded loops
    int ch_hi = 0;
    std::optional<double> eng_lo;     // the lower loop's pitch; absent while the engine is not running
    // Engine and flavour state of the truck sounds; absent until they first run for this truck.
    std::optional<bool> eng_mono;     // the running loops were started down-mixed
    std::optional<double> eng_speed;  // eased speed of the engine note
    double eng_rev = 0.0;             // rev offset of the note
    std::optional<double> flav_speed; // eased speed of the flavour sounds
    int bit_cd = 0;                   // calls until the next rattle may sound
    bool rev_armed = false;           // a rev sounds on the next launch
    std::optional<double> shift_ref;  // eased speed at the last gear change
    std::optional<double> render_x;   // the view's smoothed drawing position; absent until first drawn
    std::optional<double> render_y;
    std::optional<double> render_heading;
};

// A loot item the server reports near the player.
struct MapLoot {
    double x = 0.0;
    double y = 0.0;
    int floor = 0;
    std::string name;            // "Crate" marks a crate
    std::string file = "Corpse"; // locator sound code
    int type = 1;
    int channel = 0; // channel id of its locator sound
};

// A burning patch of ground.
struct MapFire {
    double x = 0.0;
    double y = 0.0;
    int floor = 0;
};

struct Nest {
    double x = 0.0; // the nest's heart
    double y = 0.0;
    int floor = 0;
    int r = 0; // radius in tile steps
};

// A safe zone.
struct Base {
    std::string name = "Safe zone";
    double x = 0.0;
    double y = 0.0;
    int floor = 0;
    int cond = -1; // condition in percent; -1 = unknown
};

// The target the server tracks for the player, as it pushed it.
struct TrackTarget {
    std::optional<int> id; // a push may carry no id
    std::string name;
    double x = 0.0;
    double y = 0.0;
    std::optional<int> floor; // a push may carry no floor
    bool gone = false;
};

// ---- Records of the map and of the player's own requests --------------------------------------------

// The tiles of one zone, gathered once in square buckets of `ZoneRegion::BUCKET` tiles so that a
// search for the nearest tile looks only at the buckets within reach.
struct ZoneRegion {
    static constexpr int BUCKET = 32;
    // (x / 32, y / 32) -> tiles, ordered by bucket; each bucket's tiles by x, then y.
    std::vector<std::pair<std::pair<int, int>, std::vector<std::pair<int, int>>>> buckets;
    // The smallest rectangle holding every tile (meaningless without buckets).
    std::pair<int, int> low{0, 0};
    std::pair<int, int> high{0, 0};
};

// A sound emitter: an item of the map file or an ambient emitter of the server.
struct LootEntry {
    std::string name;
    int x = 0;
    int y = 0;
    int amount = 0; // for type 7 the rarity
    int type = 0;   // 3, 4 looping ambience; 5, 6 rare one-shots; 7 zone-wide ambience; 8 music source
    std::string file;
    int channel = 0;
    int floor = 0; // map-file items count as floor 0
    // Zone ambience (type 7). The region is absent until first computed; a region without buckets
    // stands on no zone and stays silent.
    std::optional<ZoneRegion> region;
    double vol = 0.0; // smoothed mixer volume
    double pan = 0.0; // smoothed mixer pan
};

// A beacon of the loaded map.
struct Marker {
    std::string name;
    int x = 0;
    int y = 0;
    bool operator==(const Marker&) const = default;
};

// One map piece of a floor other than the ground. The piece's local tile (lx, ly), lx in 1..w and
// ly in 1..h, is the world tile (offX + lx, offY + ly). A piece has its own tile-type table.
struct FloorPiece {
    int offX = 0;
    int offY = 0;
    int w = 0; // the piece's own mapwidth and mapheight
    int h = 0;
    Grid tile;                          // the piece's tile-type ids, [lx][ly]
    std::map<int, int> passof;          // tile-type id -> passability class
    std::map<int, std::string> soundof; // tile-type id -> footstep sound folder
    std::map<int, int> colorof;         // tile-type id -> colour (COLORREF)
    Grid zone1;                         // zone-1 index of each tile, into `zones`
    std::vector<std::string> zones;     // the piece's zone names, index 0 empty
    int cross_idx = 0;                  // index of its "~crossing" zone; 0 = none
};

// A sound due later, played by the primary tick once the media clock reaches `play_time`.
struct DelayedSound {
    // Makes the entry positional: placed from the listener's position when it comes due, in which
    // case `ds_volume` and `ds_pan` are ignored.
    struct Track {
        double sx = 0.0;
        double sy = 0.0;
        double maxd = 0.0; // range in tiles
    };
    std::int64_t play_time = 0; // media clock, ms
    std::string sound_path;     // already resolved
    double ds_volume = 0.0;     // DirectSound scale, -10000..0
    double ds_pan = 0.0;        // DirectSound scale, -10000..10000
    double freq = 1.0;          // pitch factor
    std::optional<Track> track;
};

// A menu that another menu or a slash command asked to open on the next primary tick.
struct MenuOpenRequest {
    std::string menu;                     // "beacons", "mutes", "slash", "volumes" or "controls"
    std::optional<std::string> return_to; // "menu"; absent = back to play
};

// What the server asked of a menu. The session's handler queues it in `server_menu_requests`, in
// arrival order, and the game's menu-request step hands each to its menu right after the tick's
// messages are applied; the session itself never reaches a menu.
// The zone's snapshot ("safezone_menu"), read whole by its handler: refreshes the open safe-zone
// menu, else opens it. Each field holds what the server sent, whole numbers with any fraction cut off
// toward zero; a field the server left out (or sent as null) keeps the value it stands for here.
struct SafezoneDestination {
    std::string name = "?";
    int dist = 0;  // tiles
};
struct SafezoneTransport {
    bool available = false;  // the Transport row exists only when true
    int cost = 1;            // the fare in diesel fuel
    bool pending = false;    // a truck is already preparing to leave
    std::string pending_dest = "its destination";  // also for an empty one
    std::string origin = "the nearby road";        // also for an empty one
    int origin_dist = 0;
    std::vector<SafezoneDestination> dests;  // in the server's order
};
struct SafezoneWeapon {
    std::string name = "?";
    int turned_in = 0;
};
struct SafezoneSnapshot {
    std::string name = "Safe zone";  // also for an empty one
    int home_count = 0;
    int health = 0;
    int max_health = 0;
    int deployed_guards = 0;
    int reserve_guards = 0;
    std::vector<double> cooldown_secs;  // one per guard waiting to respawn, in the server's order
    int crates = 0;
    int total_crates = 0;
    std::optional<SafezoneTransport> transport;
    std::string vote_option_a;  // "": no such option
    std::string vote_option_b;
    int votes_a = 0;
    int votes_b = 0;
    int my_vote = 0;  // 0 none, 1 the first option, 2 the second
    std::vector<SafezoneWeapon> weapons;
    int food = 0;
    int total_food = 0;
    std::vector<std::string> bonuses;  // spoken unchanged
};
// The id of the nest menu's entry that asks the server for a random respawn point.
inline constexpr int NEST_RANDOM_ID = -1;
// One nest offered for travel: its id and the server's label (none: the menu says "?").
struct NestEntry {
    int id = NEST_RANDOM_ID;
    std::optional<std::string> label;
};
// The nests offered to a zombie player: opens the nest menu (afresh when it is open).
struct NestOffer {
    std::vector<NestEntry> nests;
};
// The names this player muted, by text and by voice, most recent first: fill the mutes menu.
struct MuteLists {
    std::vector<std::string> text;
    std::vector<std::string> voice;
};
using ServerMenuRequest = std::variant<SafezoneSnapshot, NestOffer, MuteLists>;

// ---- The game state ---------------------------------------------------------------------------------

// ("Saved": kept in the settings file, which holds the value within the range given.)
struct GameState {
    // Position and facing
    double mya = 0.0;           // the player's x
    double myb = 0.0;           // the player's y
    double mytheda = 0.0;       // facing; also where the player listens and aims
    double mytheda2 = 0.0;      // target facing that turning eases `mytheda` toward
    double turrettheda = 0.0;   // added to `mytheda` wherever a listening direction is formed; never changes
    int floor = 0;              // 0 ground, 1 underground, 2 upstairs
    int riding_truck = 0;       // key of `mp_trucks` of the ridden truck; 0 = on foot
    double ride_prev_heading = 0.0; // smoothed heading of the ridden truck

    // Movement inputs and movement state
    int goingforward = 0; // 1 while held (key, mouse, walk lock or auto-walk)
    int backingup = 0;
    int stepleft = 0;
    int stepright = 0;
    int turningleft = 0;
    int turningright = 0;
    double turn_stick = 0.0; // controller turning axis, -1..1
    int stick_fwd = 0;       // 1 while the walk stick is pushed that way
    int stick_back = 0;
    int stick_left = 0;
    int stick_right = 0;
    bool walklock = false;    // holds `goingforward` at 1
    int movespeed = 3;        // 1 sneak, 2 walk, 3 run
    bool panic = false;       // sprinting
    int turnspeed = 135;      // degrees per second; saved, 30..360
    int mousesensitivity = 100; // percent; saved, 10..300
    double maxspeed = 0.2;    // top speed, tiles per primary tick
    double myspeed = 0.0;     // speed on the last tick with a movement input held
    bool moved = false;       // movement moved the player on the last tick
    double stepdelay = 0.0;   // footstep timing
    int nextfoot = 1;         // which foot steps next
    int collider = 0;         // collision state kept between ticks
    std::string current_surface; // surface folder of the player's last footstep
    double spawn_speed_pct = 0.0;     // speed bonus in percent granted at spawn
    double spawn_stamina_bonus = 0.0; // stamina ceiling raise granted at spawn
    double move_locked_until = 0.0;   // monotonic clock, s

    // Map (a map load replaces this group but `safe_zone_names`)
    int mapwidth = 100; // tiles run 1..mapwidth
    int mapheight = 100;
    Grid tile;                            // base map tile-type ids
    Grid tilezone1;                       // zone-1 index of each tile, into `zones`
    Grid tilezone2;                       // zone-2 index of each tile
    std::vector<std::string> zones;       // zone names; index 0 is the empty name
    std::map<int, int> tiletype_lookup;   // tile-type id -> passability (0 void, 1 passable, 2 wall, 3 air, 4 water)
    std::map<int, std::string> tilesound; // tile-type id -> footstep sound folder
    std::map<int, int> tilecolor;         // tile-type id -> colour (COLORREF: red bits 0-7)
    std::string mymap;                    // name of the loaded map; "" = none
    OrderedMap<int, std::vector<FloorPiece>> floor_pieces; // floor index -> the pieces making up that floor
    std::string myzone1; // zone-1 name under the player; "" = none
    std::string myzone2;
    std::set<std::string> safe_zone_names; // zone names that are safe zones

    // Loot, emitters and line of sight
    std::vector<LootEntry> loot;          // the map's emitters and the server's ambient emitters
    OrderedMap<LootId, MapLoot> map_loot;   // the server's loot near the player
    std::map<int, MapFire> map_fires;     // fire index -> burning patch
    std::map<LootId, bool> los_cache;     // loot id -> in the player's line of sight
    std::pair<int, int> los_cache_tile{-1, -1}; // tile `los_cache` was built for; (-1, -1) = rebuild
    int lootsize = 1; // loot marks in the view; saved, 1..3

    // Beacons and tracking
    std::vector<Marker> all_markers;                      // every beacon of the loaded map
    int markers = 0;                                      // filled beacon slots, 0..13
    std::array<std::string, BEACON_SLOTS> mark{};         // beacon slot names
    std::array<double, BEACON_SLOTS> ma{};                // beacon slot x
    std::array<double, BEACON_SLOTS> mb{};                // beacon slot y
    int selectedmark = 0;                                 // selected beacon slot; 0 = none
    int markpause = 0;                                    // primary ticks since the last beacon beep
    std::optional<std::tuple<std::string, double, double>> tracked_beacon; // (name, x, y)
    int tracked_beacon_floor = 0;
    int ping_rate = 5; // tracker ping rate; saved, 1..10
    std::vector<Base> bases;
    std::optional<TrackTarget> track_target; // as the server last pushed it

    // Radar
    int ringtype = 0; // 0 off, 1 ring, 2..5 wall radar fwd/right/back/left, 6..9 long range, 10 long ring
    double ringtemp = 0.0; // sweep clock of the sweeps and beams; a cue sounds on its whole values
    int spiral = 1;   // sweep position
    int selectedd = 0;
    std::array<double, RING_SLOTS> myring{}; // per direction: distance to the first obstacle, -1 = none
    std::array<int, RING_SLOTS> myring2{};   // per direction: the kind of what the scan found
    int lastradar = 0;  // `ringtype` the radar mute silenced
    int lastradar2 = 0; // `selectedd` saved with it

    // Character
    bool isdead = false;
    double health = 100.0;
    double maxhealth = 100.0;
    bool is_zombie = false;
    bool burrowed = false;
    std::int64_t burrow_stun_until = 0; // media clock, ms
    std::map<int, Nest> nests;           // nest id -> nest
    std::map<int, std::set<std::pair<int, int>>> nest_tiles; // floor -> tiles (x, y) the nests cover
    // The sorted (id, floor, r) of the nests `nest_tiles` was computed for.
    std::optional<std::vector<std::tuple<int, int, int>>> nest_sig;
    int mylevel = 1;
    int myxp = 0;
    int mykills = 0;
    int myrep = 0;
    int pendingxp = 0;  // experience not yet banked
    int pendingrep = 0; // reputation not yet banked
    double burning_until = 0.0; // monotonic clock, s

    // Inventory and weapon
    int items = 0;                                 // filled slots, 0..70
    std::array<std::string, ITEM_SLOTS> item{};    // slot item names; "" = empty
    std::array<int, ITEM_SLOTS> amount{};          // slot amounts
    int selecteditem = 0;                          // slot the inventory list points at; 0 = none
    int myweapon = 0;                              // slot of the equipped weapon; 0 = none
    std::string lastgun;                           // name of the last equipped gun
    int myammo = 0;                                // slot of the equipped weapon's ammunition; 0 = none
    int ammo = 0;                                  // rounds loaded
    int ammo2 = 0;                                 // clip capacity; 0 = no clip
    // weapon name -> rounds left loaded in it, in the order the guns were first drawn (the inventory
    // report adds them to their ammunition in that order)
    OrderedMap<std::string, int> gunclip;
    int firecooldown = 0;                          // primary ticks
    int reloading = 0;                             // primary ticks left of a reload
    int cooldown = 0;                              // primary ticks before the weapon may act again
    double scope_dist = 0.0;                       // reach of the raised scope in tiles; 0 = none
    std::string fav_weapon1;                       // saved
    std::string fav_weapon2;                       // saved
    int cyclechoice = 0;                           // inventory browser's slot; -1 = its back entry
    int inventoryselected = 0;                     // inventory browser's category

    // Requests waiting for the primary tick
    bool crate_drop_pending = false;
    std::optional<std::string> radio_pending; // "on" or "off"
    std::optional<int> vote_pending;          // 1 or 2
    std::optional<std::string> transport_hire_pending; // destination
    std::optional<MenuOpenRequest> menu_open_request;
    std::vector<ServerMenuRequest> server_menu_requests;  // oldest first

    // Audio, rumble and the player's own sound channels
    int maxsounddistance = 65;     // range of positional sounds in tiles (sound::DEFAULT_RANGE); never changes
    int maxleft = -1500;           // leftmost pan, DirectSound scale; saved, -10000..0
    int maxright = 1500;           // saved, 0..10000
    double earbalance = 0.0;       // hearing balance; saved, -0.5..0.5
    double tremolo_freq = 6.5;     // Hz; never changes
    double musicvolume = 0.2;      // saved, 0.0..1.0
    bool hrtf_enabled = false;     // 3-D audio; saved
    std::string hrtf_profile;      // HRTF dataset name; "" = the default; saved
    int stepsvolume = 100;         // other players' footsteps, percent; saved, 0..200
    int stepsvolume2 = 100;        // own footsteps; saved, 0..200
    int stepsvolume3 = 100;        // zombies' footsteps; saved, 0..200
    int attackvolume = 100;        // zombies' attacks; saved, 0..200
    int ambientvolume = 10;        // zone-area ambience; saved, 0..100
    int menuvolume = 70;           // menu cues; saved, 0..100
    int playvoices = 1;            // 1 = quick-voice clips and guard chatter play; saved, 0..1
    int myvoice = 1;               // quick-voice set; saved, 1..59
    std::vector<DelayedSound> delayed_sounds; // in the order appended
    int breath_ch = 0;             // own breathing loop
    int breath_style = 1;          // never changes
    int fire_ch = 0;               // own burning loop
    bool focus_muted = false;      // world sound producers stay silent
    int mutewhennofocus = 0;       // focus-mute switch; nothing sets it
    bool debug_mode = false;       // the sound manager prints each sound it plays; nothing sets it
    bool rumble_enabled = true;    // saved
    int rumble_intensity = 70;     // percent; saved, 0..100
    int rumble_weapons = 1;        // saved, 0..1
    int rumble_movement = 1;       // saved, 0..1
    int rumble_feedback = 1;       // saved, 0..1

    // Online world and session
    OrderedMap<int, MpZombie> mp_zombies; // zombie index -> zombie
    OrderedMap<int, MpPlayer> mp_players; // player id (never 0) -> player
    std::optional<Behemoth> behemoth;
    OrderedMap<int, MpTruck> mp_trucks;   // truck id (never 0) -> truck
    std::set<std::string> voice_muted;  // names of players whose voice is muted
    std::string myaccountname;          // account name of the current login
    std::string mp_character_name;      // the active character's name
    double last_tick_time = 0.0;        // monotonic clock, s, of the last applied snapshot; 0 = none

    // Interface
    int cycletype = 1;          // 1 before play, 0 in play, 22 in the inventory browser
    bool view_north_up = false; // saved
    int tilecontrast = 0;       // view colours: 0 map, 1 inverted, 2/3 black-and-white; saved, 0..3
    int speakzones = 1;         // saved, 0..1
    int echo_typed = 0;         // 0 automatic, 1 on, 2 off; saved, 0..2
    std::string language = "en"; // saved
    int radiomode = 0;          // chat spoken: 0 all, 1 whispers only, 2 none; saved, 0..2
    int sapi = 0;               // index of the active speech mode

    // `maxhealth` rounded to the nearest whole number, halves to the even one (100.5 -> 100,
    // 101.5 -> 102). Held within int's range so a wild server value cannot overflow the conversion.
    int get_max_health() const {
        const double r = std::nearbyint(maxhealth);
        if (std::isnan(r)) return 0;
        if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
        if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
        return static_cast<int>(r);
    }
};

// The instance this binary works on. In the program it points at the program's state for the whole
// run, valid before any dynamic initialiser. An extension library defines its own pointer and sets it
// to the program's instance when it loads. Tests may point it at a state of their own.
extern GameState* gs;

// The table extension libraries bind to reach the program's instance.
namespace game_state {

inline constexpr std::uint32_t API_VERSION = 1;

struct Api {
    static constexpr std::uint32_t VERSION = API_VERSION;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    // sizeof(GameState): a library built against another layout of the state is refused.
    std::uint32_t state_size = sizeof(GameState);
    GameState* state = nullptr;
};

// The program's table, pointing at its instance.
const Api& api();

}  // namespace game_state
