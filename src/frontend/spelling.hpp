#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

// Which known name a mistyped one most likely meant, for a tip under an
// error rather than for acting on.
namespace pellwick::frontend {

// Edit distance counting a swap of neighbours as one edit, so that "jsno"
// is as near to "json" as "jsn" is.
[[nodiscard]] std::size_t edit_distance(std::string_view a, std::string_view b);

// The index in `known` of the name `typed` most likely meant: the same name
// but for ASCII case and the separators '-' and '_' ("notify-user"), a name
// within one edit (names of up to four letters) or two, or a name that
// `typed` clearly abbreviates (three letters or more). The first of equally
// near names wins; absent when none is near enough.
[[nodiscard]] std::optional<std::size_t> likely_meant(std::string_view typed,
                                                      std::span<const std::string_view> known);

}  // namespace pellwick::frontend
