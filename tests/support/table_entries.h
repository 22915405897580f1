#pragma once
// Finds the empty entries of a module's table without a list of its members: the members are counted
// by brace-initialising the table with placeholders, then bound by a structured binding of that size.
// Every pointer member (a function, or an object such as the game state) must be set in a real table.
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tbtest {
namespace table_detail {

// Converts to the type of any member; only ever named in unevaluated operands.
struct AnyMember {
    template <class T>
    operator T() const;
};

template <class T, std::size_t... I>
constexpr bool takes_members(std::index_sequence<I...>) {
    return requires { T{(void(I), AnyMember{})...}; };
}

template <class T, std::size_t N = 0>
constexpr std::size_t member_count() {
    if constexpr (takes_members<T>(std::make_index_sequence<N + 1>{}))
        return member_count<T, N + 1>();
    else
        return N;
}

// The structured-binding names m0, m1 ... for a table of N members.
#define TB_FIELDS_1 m0
#define TB_FIELDS_2 TB_FIELDS_1, m1
#define TB_FIELDS_3 TB_FIELDS_2, m2
#define TB_FIELDS_4 TB_FIELDS_3, m3
#define TB_FIELDS_5 TB_FIELDS_4, m4
#define TB_FIELDS_6 TB_FIELDS_5, m5
#define TB_FIELDS_7 TB_FIELDS_6, m6
#define TB_FIELDS_8 TB_FIELDS_7, m7
#define TB_FIELDS_9 TB_FIELDS_8, m8
#define TB_FIELDS_10 TB_FIELDS_9, m9
#define TB_FIELDS_11 TB_FIELDS_10, m10
#define TB_FIELDS_12 TB_FIELDS_11, m11
#define TB_FIELDS_13 TB_FIELDS_12, m12
#define TB_FIELDS_14 TB_FIELDS_13, m13
#define TB_FIELDS_15 TB_FIELDS_14, m14
#define TB_FIELDS_16 TB_FIELDS_15, m15
#define TB_FIELDS_17 TB_FIELDS_16, m16
#define TB_FIELDS_18 TB_FIELDS_17, m17
#define TB_FIELDS_19 TB_FIELDS_18, m18
#define TB_FIELDS_20 TB_FIELDS_19, m19
#define TB_FIELDS_21 TB_FIELDS_20, m20
#define TB_FIELDS_22 TB_FIELDS_21, m21
#define TB_FIELDS_23 TB_FIELDS_22, m22
#define TB_FIELDS_24 TB_FIELDS_23, m23
#define TB_FIELDS_25 TB_FIELDS_24, m24
#define TB_FIELDS_26 TB_FIELDS_25, m25
#define TB_FIELDS_27 TB_FIELDS_26, m26
#define TB_FIELDS_28 TB_FIELDS_27, m27
#define TB_FIELDS_29 TB_FIELDS_28, m28
#define TB_FIELDS_30 TB_FIELDS_29, m29
#define TB_FIELDS_31 TB_FIELDS_30, m30
#define TB_FIELDS_32 TB_FIELDS_31, m31
#define TB_FIELDS_33 TB_FIELDS_32, m32
#define TB_FIELDS_34 TB_FIELDS_33, m33
#define TB_FIELDS_35 TB_FIELDS_34, m34
#define TB_FIELDS_36 TB_FIELDS_35, m35
#define TB_FIELDS_37 TB_FIELDS_36, m36
#define TB_FIELDS_38 TB_FIELDS_37, m37
#define TB_FIELDS_39 TB_FIELDS_38, m38
#define TB_FIELDS_40 TB_FIELDS_39, m39
#define TB_FIELDS_41 TB_FIELDS_40, m40
#define TB_FIELDS_42 TB_FIELDS_41, m41
#define TB_FIELDS_43 TB_FIELDS_42, m42
#define TB_FIELDS_44 TB_FIELDS_43, m43
#define TB_FIELDS_45 TB_FIELDS_44, m44
#define TB_FIELDS_46 TB_FIELDS_45, m45
#define TB_FIELDS_47 TB_FIELDS_46, m46
#define TB_FIELDS_48 TB_FIELDS_47, m47
#define TB_FIELDS_49 TB_FIELDS_48, m48
#define TB_FIELDS_50 TB_FIELDS_49, m49
#define TB_FIELDS_51 TB_FIELDS_50, m50
#define TB_FIELDS_52 TB_FIELDS_51, m51
#define TB_FIELDS_53 TB_FIELDS_52, m52
#define TB_FIELDS_54 TB_FIELDS_53, m53
#define TB_FIELDS_55 TB_FIELDS_54, m54
#define TB_FIELDS_56 TB_FIELDS_55, m55
#define TB_FIELDS_57 TB_FIELDS_56, m56
#define TB_FIELDS_58 TB_FIELDS_57, m57
#define TB_FIELDS_59 TB_FIELDS_58, m58
#define TB_FIELDS_60 TB_FIELDS_59, m59
#define TB_FIELDS_61 TB_FIELDS_60, m60
#define TB_FIELDS_62 TB_FIELDS_61, m61
#define TB_FIELDS_63 TB_FIELDS_62, m62
#define TB_FIELDS_64 TB_FIELDS_63, m63

// The members of `table` as a tuple of references (const when `table` is).
template <class T>
auto members(T& table) {
    constexpr std::size_t N = member_count<std::remove_const_t<T>>();
    static_assert(N >= 2 && N <= 64, "a table has its size, its version and at most 62 more members");
#define TB_VISIT(n)                                 \
    if constexpr (N == n) {                         \
        auto& [TB_FIELDS_##n] = table;              \
        return std::tie(TB_FIELDS_##n);             \
    }
    TB_VISIT(1) TB_VISIT(2) TB_VISIT(3) TB_VISIT(4) TB_VISIT(5) TB_VISIT(6) TB_VISIT(7) TB_VISIT(8)
    TB_VISIT(9) TB_VISIT(10) TB_VISIT(11) TB_VISIT(12) TB_VISIT(13) TB_VISIT(14) TB_VISIT(15) TB_VISIT(16)
    TB_VISIT(17) TB_VISIT(18) TB_VISIT(19) TB_VISIT(20) TB_VISIT(21) TB_VISIT(22) TB_VISIT(23) TB_VISIT(24)
    TB_VISIT(25) TB_VISIT(26) TB_VISIT(27) TB_VISIT(28) TB_VISIT(29) TB_VISIT(30) TB_VISIT(31) TB_VISIT(32)
    TB_VISIT(33) TB_VISIT(34) TB_VISIT(35) TB_VISIT(36) TB_VISIT(37) TB_VISIT(38) TB_VISIT(39) TB_VISIT(40)
    TB_VISIT(41) TB_VISIT(42) TB_VISIT(43) TB_VISIT(44) TB_VISIT(45) TB_VISIT(46) TB_VISIT(47) TB_VISIT(48)
    TB_VISIT(49) TB_VISIT(50) TB_VISIT(51) TB_VISIT(52) TB_VISIT(53) TB_VISIT(54) TB_VISIT(55) TB_VISIT(56)
    TB_VISIT(57) TB_VISIT(58) TB_VISIT(59) TB_VISIT(60) TB_VISIT(61) TB_VISIT(62) TB_VISIT(63) TB_VISIT(64)
#undef TB_VISIT
}

}  // namespace table_detail

// The positions (0 = `size`) of the pointer members of `table` that are null.
template <class Api>
std::vector<std::size_t> empty_entries(const Api& table) {
    static_assert(std::is_aggregate_v<Api>);
    std::vector<std::size_t> empty;
    std::apply(
        [&](const auto&... member) {
            std::size_t at = 0;
            (
                [&] {
                    if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(member)>>)
                        if (member == nullptr) empty.push_back(at);
                    ++at;
                }(),
                ...);
        },
        table_detail::members(table));
    return empty;
}

// The number of members of `Api`, `size` and `version` included.
template <class Api>
constexpr std::size_t member_count() {
    return table_detail::member_count<Api>();
}

}  // namespace tbtest
