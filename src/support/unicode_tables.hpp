#pragma once

#include <cstdint>
#include <span>

// Tables derived from the Unicode Character Database. The data lives in a
// source file generated at build time by tools/gen_unicode_tables.cpp, which
// includes this header to share the encoding below.
namespace pellwick::unicode::tables {

// An inclusive range of code points.
struct CodeRange {
    char32_t first;
    char32_t last;
};

// One character's full case mapping. `to` is either the single replacement
// code point, or, with EXPANSION set, the place of a longer replacement in the
// table's expansion pool: offset in bits 2..30, length (2 or 3) in bits 0..1.
struct CaseMapping {
    char32_t from;
    std::uint32_t to;
};

inline constexpr std::uint32_t EXPANSION = 0x8000'0000;
inline constexpr std::uint32_t MAX_EXPANSION_LENGTH = 3;

constexpr std::uint32_t encode_expansion(std::uint32_t offset, std::uint32_t length) {
    return EXPANSION | (offset << 2) | length;
}
constexpr std::uint32_t expansion_offset(std::uint32_t to) {
    return (to & ~EXPANSION) >> 2;
}
constexpr std::uint32_t expansion_length(std::uint32_t to) {
    return to & 3;
}

// Mappings sorted by `from`; characters not listed map to themselves.
struct CaseTable {
    std::span<const CaseMapping> mappings;
    std::span<const char32_t> expansions;
};

// Sorted, disjoint ranges of the White_Space property.
std::span<const CodeRange> white_space();

CaseTable upper_case();
CaseTable lower_case();

}  // namespace pellwick::unicode::tables
