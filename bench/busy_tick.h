/*
 * Builds one JSON message as a string, section by section. A single seeded generator feeds the
 * positions in every loop, so the same arguments give the same text within one build, and an added
 * draw shifts all positions after it. Other fields come from the loop index or are constants.
 */
#pragma once
// A busy "tick" frame of the server (300 zombies, 50 players, trucks, fires, nests, bases, loot; about
// 42 KB), its entities spread over the square of `span` tiles from (x0, y0).
#include <cstdio>
#include <random>
#include <string>

namespace benchtick {

inline std::string busy_tick(unsigned seed = 17, double x0 = 1.0, double y0 = 1.0, double span = 399.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> px(x0, x0 + span), py(y0, y0 + span);
    // Rounds to two decimals, so a draw just below the upper bound can print as the bound itself:
    // 399.999 becomes 400.00.
    auto num = [&](double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.2f", v);
        return std::string(b);
    };
    std::string t = R"({"type":"tick","zombies":[)";
    // Remainders of the index mix the fields: idx 17 gets type 4, state 2, floor 2 and burning
    // true.
    for (int i = 0; i < 300; ++i) {
        if (i) t += ",";
        t += R"({"idx":)" + std::to_string(i) + R"(,"type":)" + std::to_string(1 + i % 7) + R"(,"state":)" +
             std::to_string(i % 5) + R"(,"x":)" + num(px(rng)) + R"(,"y":)" + num(py(rng)) + R"(,"floor":)" +
             std::to_string(i % 3) + R"(,"burning":)" + (i % 17 == 0 ? "true" : "false") + "}";
    }
    t += R"(],"fires":[)";
    // The std::string around the comma lets + join text; two bare literals would be pointers,
    // which cannot be added.
    for (int i = 0; i < 10; ++i)
        t += std::string(i ? "," : "") + R"({"idx":)" + std::to_string(i) + R"(,"x":)" + num(px(rng)) + R"(,"y":)" +
             num(py(rng)) + R"(,"floor":0})";
    t += R"(],"players":[)";
    for (int i = 1; i <= 50; ++i) {
        if (i > 1) t += ",";
        // Bot and guard are independent: id 15 is both, id 5 a guard only.
        t += R"({"id":)" + std::to_string(i) + R"(,"name":"Player )" + std::to_string(i) + R"(","x":)" + num(px(rng)) +
             R"(,"y":)" + num(py(rng)) + R"(,"floor":0,"noise":2,"bot":)" + (i % 3 == 0 ? "true" : "false") +
             R"(,"goal":7,"voice":3,"breath":1,"tired":0.25,"pitch":1.05,"mine":false,"guard":)" +
             (i % 5 == 0 ? "true" : "false") + R"(,"behFlee":false,"zombie":false,"burrowed":false,"burning":false})";
    }
    // These coordinates and the behemoth's are fixed, so they ignore x0, y0 and span and can lie
    // outside a small square.
    t += R"(],"tracked":{"id":4,"name":"Player 4","x":12.5,"y":40.25,"floor":0,"gone":false},)";
    t += R"("behemoth":{"x":200.5,"y":180.25,"heading":90.0,"state":2,"hp":5000.0,"maxHp":8000.0,"floor":0},"trucks":[)";
    for (int i = 1; i <= 4; ++i)
        t += std::string(i > 1 ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"x":)" + num(px(rng)) + R"(,"y":)" +
             num(py(rng)) + R"(,"heading":45.5,"speed":1.2})";
    t += R"(],"nests":[)";
    for (int i = 1; i <= 6; ++i)
        t += std::string(i > 1 ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"x":)" + num(px(rng)) + R"(,"y":)" +
             num(py(rng)) + R"(,"floor":0,"r":6})";
    t += R"(],"bases":[)";
    for (int i = 1; i <= 5; ++i)
        t += std::string(i > 1 ? "," : "") + R"({"name":"Safe zone )" + std::to_string(i) + R"(","x":)" + num(px(rng)) +
             R"(,"y":)" + num(py(rng)) + R"(,"floor":0,"cond":80})";
    t += R"(],"loot":[)";
    for (int i = 1; i <= 70; ++i)
        t += std::string(i > 1 ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"x":)" + num(px(rng)) + R"(,"y":)" +
             num(py(rng)) + R"(,"floor":0,"name":"9mm ammo","file":"Ammo","type":1})";
    t += "]}";
    return t;
}

}  // namespace benchtick
