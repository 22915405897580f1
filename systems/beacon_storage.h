#pragma once
// The player's own beacons: favourite marks on any beacon and beacons placed where the player stood,
// kept per installation in "beacons.json" in the program folder. The file is read on first use and
// never again; every change rewrites it from memory.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace beacon_storage {

// A beacon's identity and stored form: the name as text, x and y rounded to whole numbers with halves
// to the even one (12.5 -> 12, 13.5 -> 14). Names need not be unique; the position tells namesakes apart.
struct Beacon {
    std::string name;
    long long x = 0;
    long long y = 0;
    bool operator==(const Beacon&) const = default;
};

Beacon make_beacon(const std::string& name, double x, double y);

// One store bound to one file. The program uses a single store on "beacons.json" in `APP_PATH`
// (the functions below); tests make their own.
class BeaconStore {
public:
    explicit BeaconStore(std::filesystem::path file);

    bool is_favorite(const std::string& name, double x, double y);
    // Appends the identity when it is not a favourite yet, and saves.
    void add_favorite(const std::string& name, double x, double y);
    // Drops every favourite with that identity and saves.
    void remove_favorite(const std::string& name, double x, double y);
    // Copies of the placed beacons, in the order placed.
    std::vector<Beacon> custom_beacons();
    // Appends a placed beacon (the same identity may be placed twice) and saves.
    void add_custom(const std::string& name, double x, double y);
    // Drops every placed beacon with that identity and its favourite mark, and saves.
    void remove_custom(const std::string& name, double x, double y);

    std::vector<Beacon> favorites();
    const std::filesystem::path& file() const { return file_; }

private:
    void ensure_loaded();
    void save();

    std::filesystem::path file_;
    bool loaded_ = false;
    // Why the file on disk was not read whole; it is moved aside before the first save replaces it.
    std::optional<std::string> damaged_;
    // That file on its way aside: the writer's thread moves it before the first write over it.
    struct Aside;
    std::shared_ptr<Aside> aside_;
    std::vector<Beacon> favorites_;
    std::vector<Beacon> custom_;
};

// "beacons.json" in the program folder, the program's store's file.
std::string default_path();

// The program's store.
bool is_favorite(const std::string& name, double x, double y);
void add_favorite(const std::string& name, double x, double y);
void remove_favorite(const std::string& name, double x, double y);
std::vector<Beacon> custom_beacons();
void add_custom(const std::string& name, double x, double y);
void remove_custom(const std::string& name, double x, double y);

namespace detail {
// Tests: the program's store is read again, from the program folder of the time, at its next use.
void forget_program_store();
}  // namespace detail

}  // namespace beacon_storage
