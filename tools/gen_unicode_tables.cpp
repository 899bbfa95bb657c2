// Builds the White_Space and full case-mapping tables from the Unicode
// Character Database and writes them as one C++ source file.
//
// usage: gen_unicode_tables UnicodeData.txt SpecialCasing.txt PropList.txt OUTPUT.cpp
//
// Case mappings are the simple mappings of UnicodeData.txt, replaced by the
// unconditional entries of SpecialCasing.txt (which may map one character to
// up to three). Entries that carry a condition list (language or context) are
// left out, so those characters keep their simple mapping.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/unicode_tables.hpp"

namespace {

using pellwick::unicode::tables::encode_expansion;
using pellwick::unicode::tables::MAX_EXPANSION_LENGTH;
using Mapping = std::vector<char32_t>;
using CaseMap = std::map<char32_t, Mapping>;

struct Source {
    std::string path;
    std::size_t line = 0;
};

[[noreturn]] void fail(const Source& where, std::string_view message) {
    std::cerr << "gen_unicode_tables: " << where.path;
    if (where.line > 0) std::cerr << ':' << where.line;
    std::cerr << ": " << message << '\n';
    std::exit(1);
}

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The text before any '#' comment, split at ';' into trimmed fields.
std::vector<std::string_view> fields_of(std::string_view line) {
    const auto hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> fields;
    if (trim(line).empty()) return fields;
    std::size_t start = 0;
    while (true) {
        const auto semi = line.find(';', start);
        fields.push_back(trim(line.substr(start, semi - start)));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    return fields;
}

char32_t code_point(const Source& where, std::string_view hex) {
    if (hex.empty() || hex.size() > 6) fail(where, "bad code point '" + std::string(hex) + "'");
    std::uint32_t value = 0;
    for (const char ch : hex) {
        std::uint32_t digit = 0;
        if (ch >= '0' && ch <= '9')
            digit = static_cast<std::uint32_t>(ch - '0');
        else if (ch >= 'A' && ch <= 'F')
            digit = static_cast<std::uint32_t>(ch - 'A' + 10);
        else if (ch >= 'a' && ch <= 'f')
            digit = static_cast<std::uint32_t>(ch - 'a' + 10);
        else
            fail(where, "bad code point '" + std::string(hex) + "'");
        value = value * 16 + digit;
    }
    if (value > 0x10FFFF) fail(where, "code point out of range '" + std::string(hex) + "'");
    return value;
}

Mapping code_points(const Source& where, std::string_view list) {
    Mapping out;
    std::size_t at = 0;
    while (at < list.size()) {
        if (list[at] == ' ') {
            ++at;
            continue;
        }
        auto end = list.find(' ', at);
        if (end == std::string_view::npos) end = list.size();
        const char32_t c = code_point(where, list.substr(at, end - at));
        // Mappings become UTF-8 text, which cannot hold surrogates.
        if (c >= 0xD800 && c <= 0xDFFF) fail(where, "mapping to a surrogate");
        out.push_back(c);
        at = end;
    }
    if (out.size() > MAX_EXPANSION_LENGTH) fail(where, "mapping longer than three characters");
    return out;
}

template <typename Handle>
void each_line(const std::string& path, Handle handle) {
    std::ifstream in(path);
    Source where{path, 0};
    if (!in) fail(where, "cannot open");
    std::string line;
    while (std::getline(in, line)) {
        ++where.line;
        const auto fields = fields_of(line);
        if (!fields.empty()) handle(where, fields);
    }
    if (in.bad()) fail(where, "read error");
}

struct Tables {
    std::vector<pellwick::unicode::tables::CodeRange> white_space;
    CaseMap upper;
    CaseMap lower;
};

void read_unicode_data(const std::string& path, Tables& tables) {
    each_line(path, [&](const Source& where, const std::vector<std::string_view>& f) {
        if (f.size() != 15) fail(where, "expected 15 fields");
        const char32_t c = code_point(where, f[0]);
        if (!f[12].empty()) tables.upper[c] = code_points(where, f[12]);
        if (!f[13].empty()) tables.lower[c] = code_points(where, f[13]);
    });
}

void read_special_casing(const std::string& path, Tables& tables) {
    each_line(path, [&](const Source& where, const std::vector<std::string_view>& f) {
        // code; lower; title; upper; [conditions;]
        if (f.size() < 4) fail(where, "expected at least 4 fields");
        if (f.size() >= 5 && !f[4].empty()) return;
        const char32_t c = code_point(where, f[0]);
        const Mapping lower = code_points(where, f[1]);
        const Mapping upper = code_points(where, f[3]);
        if (lower.empty() || upper.empty()) fail(where, "unconditional entry with empty mapping");
        tables.lower[c] = lower;
        tables.upper[c] = upper;
    });
}

void read_white_space(const std::string& path, Tables& tables) {
    each_line(path, [&](const Source& where, const std::vector<std::string_view>& f) {
        if (f.size() < 2 || f[1] != "White_Space") return;
        const auto dots = f[0].find("..");
        const char32_t first = code_point(where, f[0].substr(0, dots));
        const char32_t last =
            dots == std::string_view::npos ? first : code_point(where, f[0].substr(dots + 2));
        if (last < first) fail(where, "range ends before it starts");
        tables.white_space.push_back({first, last});
    });
    auto& ranges = tables.white_space;
    if (ranges.empty()) fail({path, 0}, "no White_Space entries");
    std::sort(ranges.begin(), ranges.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // Merge adjacent and overlapping ranges so lookups see disjoint ones.
    std::vector<pellwick::unicode::tables::CodeRange> merged;
    for (const auto& r : ranges)
        if (!merged.empty() && r.first <= merged.back().last + 1)
            merged.back().last = std::max(merged.back().last, r.last);
        else
            merged.push_back(r);
    ranges = merged;
}

std::string hex(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04X", static_cast<unsigned>(c));
    return buffer;
}

// The case mapping code handles ASCII without the tables; make sure the data
// agrees that ASCII letters map by plain shifting and nothing else in ASCII maps.
void check_ascii(const std::string& path, const Tables& tables) {
    for (char32_t c = 0; c < 0x80; ++c) {
        const bool small = c >= 'a' && c <= 'z';
        const bool capital = c >= 'A' && c <= 'Z';
        const Mapping same{c};
        const Mapping upper = small ? Mapping{c - 'a' + 'A'} : same;
        const Mapping lower = capital ? Mapping{c - 'A' + 'a'} : same;
        const auto up = tables.upper.find(c);
        const auto down = tables.lower.find(c);
        if ((up == tables.upper.end() ? same : up->second) != upper ||
            (down == tables.lower.end() ? same : down->second) != lower) {
            fail({path, 0}, "ASCII case mapping is not plain letter shifting at " + hex(c));
        }
    }
}

void write_case_table(std::ostream& out, std::string_view name, const CaseMap& map) {
    std::vector<char32_t> pool;
    std::ostringstream entries;
    std::size_t count = 0;
    for (const auto& [from, to] : map) {
        if (to.size() == 1 && to[0] == from) continue;  // identity needs no entry
        std::uint32_t encoded = 0;
        if (to.size() == 1) {
            encoded = to[0];
        } else {
            encoded = encode_expansion(static_cast<std::uint32_t>(pool.size()),
                                       static_cast<std::uint32_t>(to.size()));
            pool.insert(pool.end(), to.begin(), to.end());
        }
        entries << "    {" << hex(from) << ", " << hex(encoded) << "},\n";
        ++count;
    }
    if (count == 0) fail({std::string(name), 0}, "no case mappings");
    out << "constexpr CaseMapping " << name << "[] = {\n" << entries.str() << "};\n\n";
    out << "constexpr char32_t " << name << "_EXPANSIONS[] = {";
    if (pool.empty()) out << "\n    0,  // unused: C++ has no empty arrays";
    for (std::size_t i = 0; i < pool.size(); ++i)
        out << (i % 8 == 0 ? "\n    " : " ") << hex(pool[i]) << ',';
    out << "\n};\n\n";
}

void write_tables(const std::string& path, const Tables& tables) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        if (!out) fail({partial, 0}, "cannot create");
        out << "// Generated by gen_unicode_tables from the Unicode Character Database.\n"
               "// Do not edit.\n\n"
               "#include \"support/unicode_tables.hpp\"\n\n"
               "namespace pellwick::unicode::tables {\n"
               "namespace {\n\n";
        out << "constexpr CodeRange WHITE_SPACE[] = {\n";
        for (const auto& r : tables.white_space)
            out << "    {" << hex(r.first) << ", " << hex(r.last) << "},\n";
        out << "};\n\n";
        write_case_table(out, "UPPER", tables.upper);
        write_case_table(out, "LOWER", tables.lower);
        out << "}  // namespace\n\n"
               "std::span<const CodeRange> white_space() { return WHITE_SPACE; }\n"
               "CaseTable upper_case() { return {UPPER, UPPER_EXPANSIONS}; }\n"
               "CaseTable lower_case() { return {LOWER, LOWER_EXPANSIONS}; }\n\n"
               "}  // namespace pellwick::unicode::tables\n";
        out.flush();
        if (!out) fail({partial, 0}, "write error");
    }
    // Renamed into place so a failed run never leaves a truncated table behind.
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) fail({path, 0}, error.message());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: gen_unicode_tables UnicodeData.txt SpecialCasing.txt PropList.txt "
                     "OUTPUT.cpp\n";
        return 2;
    }
    Tables tables;
    read_unicode_data(argv[1], tables);
    read_special_casing(argv[2], tables);
    read_white_space(argv[3], tables);
    check_ascii(argv[1], tables);
    write_tables(argv[4], tables);
    return 0;
}
