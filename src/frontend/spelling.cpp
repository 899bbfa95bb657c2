/*
 * Finds the known word that a mistyped one was probably meant to be. likely_meant compares the two
 * without case, hyphens and underscores, and edit_distance counts the changes between them.
 */
#include "frontend/spelling.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "support/text.hpp"

namespace pellwick::frontend {
namespace {

std::string ascii_lower_without_separators(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '-' || c == '_') continue;
        out += text::ascii_lower(c);
    }
    return out;
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
    const std::size_t columns = b.size() + 1;
    std::vector<std::size_t> d((a.size() + 1) * columns);
    // Cell (i, j) holds the cost of turning the first i characters of a into the first j of b,
    // built from shorter prefixes.
    auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * columns + j]; };
    for (std::size_t i = 0; i <= a.size(); ++i)
        at(i, 0) = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        at(0, j) = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            // Two swapped neighbours count as one change, not two: jsno to json is 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    }
    return at(a.size(), b.size());
}

std::optional<std::size_t> likely_meant(std::string_view typed,
                                        std::span<const std::string_view> known) {
    const std::string wanted = ascii_lower_without_separators(typed);
    std::optional<std::size_t> best;
    std::size_t best_distance = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < known.size(); ++i) {
        const std::string candidate = ascii_lower_without_separators(known[i]);
        const std::size_t allowed = candidate.size() <= 4 ? 1 : 2;
        std::size_t distance = edit_distance(wanted, candidate);
        // A typed beginning of three or more characters counts as close enough: notify is 4 away
        // from notifyuser but is taken as 2.
        if (wanted.size() >= 3 && candidate.starts_with(wanted))
            distance = std::min(distance, allowed);
        // Strictly less, so the earlier word wins a tie.
        if (distance <= allowed && distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace pellwick::frontend
