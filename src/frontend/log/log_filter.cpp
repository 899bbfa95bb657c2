/*
 * Turns the text of a log setting into a list of directives and decides, event by event, whether
 * that list lets it through. The text is split at commas, and each trimmed piece becomes one
 * directive or makes the parse fail. The directives keep the order of the text, since the decision
 * breaks ties by position. Nothing is kept between calls.
 */
#include "frontend/log/log_filter.hpp"

#include <utility>

#include "support/text.hpp"
#include "support/utf8.hpp"

namespace pellwick::frontend {
namespace {

constexpr std::string_view DEFAULT_LOG_FILTER = "info";

std::string_view trim_ascii_spaces(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The outer optional is absent for an unknown name; the inner one is absent
// for "off".
[[nodiscard]] std::optional<std::optional<log::Level>> parse_level(std::string_view name) {
    // Only "off" has an empty inner level, so returning it still gives a filled outer optional,
    // which callers accept as a known name.
    static constexpr std::pair<std::string_view, std::optional<log::Level>> NAMES[] = {
        {"trace", log::Level::Trace}, {"debug", log::Level::Debug}, {"info", log::Level::Info},
        {"warn", log::Level::Warn},   {"error", log::Level::Error}, {"off", std::nullopt},
    };
    for (const auto& [known, level] : NAMES)
        if (text::equals_lower_ascii(name, known)) return level;
    return std::nullopt;
}

// Module paths only: identifiers joined by "::". Anything richer (span or
// field conditions) is refused rather than half understood.
[[nodiscard]] bool is_target(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == ':';
        if (!word) return false;
    }
    return true;
}

// A lone word without '_' or "::" is far more likely a misspelt level than a
// target; taking it as a target would silently switch logging off.
[[nodiscard]] bool is_bare_target(std::string_view text) {
    return is_target(text) && text.find_first_of("_:") != std::string_view::npos;
}

[[nodiscard]] std::optional<Directive> parse_directive(std::string_view text) {
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) {
        // Levels are tried first, so "off" becomes a directive for every target with no level,
        // while "inof" is neither a level nor a bare target and is refused.
        if (const auto level = parse_level(text)) return Directive{.target = "", .level = *level};
        if (is_bare_target(text))
            return Directive{.target = std::string(text), .level = log::Level::Trace};
        return std::nullopt;
    }
    const auto target = trim_ascii_spaces(text.substr(0, equals));
    const auto level = parse_level(trim_ascii_spaces(text.substr(equals + 1)));
    // An empty target is refused here, so "=debug" fails; so does "a=b=info", whose level would be
    // "b=info".
    if (!is_target(target) || !level) return std::nullopt;
    return Directive{.target = std::string(target), .level = *level};
}

}  // namespace

std::optional<Filter> parse_filter(std::string_view text) {
    Filter filter;
    while (true) {
        const auto comma = text.find(',');
        const auto piece = trim_ascii_spaces(text.substr(0, comma));
        // Blank pieces are skipped: "info,,net::http=debug" gives two directives. Text of only
        // blanks and commas gives a filter without directives, which allows nothing.
        if (!piece.empty()) {
            auto directive = parse_directive(piece);
            if (!directive) return std::nullopt;
            filter.directives.push_back(std::move(*directive));
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return filter;
}

bool allows(const Filter& filter, log::Level level, std::string_view target) {
    const Directive* decider = nullptr;
    for (const Directive& directive : filter.directives) {
        if (!target.starts_with(directive.target)) continue;
        // With "net::http=debug,info", a Debug event from "net::http::client" matches both; the
        // empty target of "info" (0 < 9) does not displace the first, so it passes.
        if (decider == nullptr || directive.target.size() >= decider->target.size())
            decider = &directive;
    }
    return decider != nullptr && decider->level && level >= *decider->level;
}

Filter filter_from_env(const char* value) {
    if (value != nullptr && utf8::is_valid(value)) {
        if (auto filter = parse_filter(value)) return std::move(*filter);
    }
    // Dereferenced unchecked, so the default must remain text that parse_filter accepts.
    return *parse_filter(DEFAULT_LOG_FILTER);
}

}  // namespace pellwick::frontend
