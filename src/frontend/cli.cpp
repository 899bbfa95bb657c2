#include "frontend/cli.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <limits>
#include <string>
#include <vector>

#include "frontend/spelling.hpp"
#include "frontend/version.hpp"
#include "support/utf8.hpp"

namespace pellwick::frontend {
namespace {

constexpr std::string_view COMMAND_NAME = "morvane-pellwick";
constexpr std::string_view ABOUT = "CLI utility for configuring Morvane statistics notifier";

enum class OptionId { Json, Id, NotifyUser, Help, Version };

struct Option {
    OptionId id;
    char short_name;  // '\0' when there is none
    std::string_view long_name;
    std::string_view value_name;  // empty for a flag
    std::string_view help;
};

// In help-screen order.
constexpr std::array<Option, 5> OPTIONS{{
    {.id = OptionId::Json,
     .short_name = 'j',
     .long_name = "json",
     .value_name = "",
     .help = "Return data in JSON format"},
    {.id = OptionId::Id,
     .short_name = '\0',
     .long_name = "id",
     .value_name = "ID",
     .help = "User id"},
    {.id = OptionId::NotifyUser,
     .short_name = '\0',
     .long_name = "notifyUser",
     .value_name = "NOTIFY_USER",
     .help = "Enable or disable notifications for user (true/false)"},
    {.id = OptionId::Help,
     .short_name = 'h',
     .long_name = "help",
     .value_name = "",
     .help = "Print help"},
    {.id = OptionId::Version,
     .short_name = 'V',
     .long_name = "version",
     .value_name = "",
     .help = "Print version"},
}};

const Option* find_long(std::string_view name) {
    for (const Option& option : OPTIONS)
        if (option.long_name == name) return &option;
    return nullptr;
}

const Option* find_short(char c) {
    for (const Option& option : OPTIONS)
        if (option.short_name != '\0' && option.short_name == c) return &option;
    return nullptr;
}

// "--json" or "--id <ID>": how an option is named in messages.
std::string display_name(const Option& option) {
    std::string text = "--" + std::string(option.long_name);
    if (!option.value_name.empty()) text += " <" + std::string(option.value_name) + ">";
    return text;
}

// Escape sequences for the error report; every styled piece is reset at its
// end so that stripping the sequences leaves the plain text.
struct Styles {
    bool colour = false;

    [[nodiscard]] std::string apply(std::string_view text, std::string_view code) const {
        if (!colour) return std::string(text);
        return std::string(code) + std::string(text) + "\x1b[0m";
    }
    [[nodiscard]] std::string error_label() const { return apply("error:", "\x1b[1;31m"); }
    [[nodiscard]] std::string tip_label() const { return apply("tip:", "\x1b[32m"); }
    [[nodiscard]] std::string usage_label() const { return apply("Usage:", "\x1b[1;4m"); }
    // What the user typed.
    [[nodiscard]] std::string given(std::string_view text) const { return apply(text, "\x1b[33m"); }
    // The program's own names.
    [[nodiscard]] std::string name(std::string_view text) const { return apply(text, "\x1b[1m"); }
};

std::string program_name(std::span<const std::string_view> args) {
    if (args.empty()) return std::string(COMMAND_NAME);
    const std::string_view path = args[0];
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty()) return std::string(COMMAND_NAME);
    return utf8::decode_lossy(last);
}

std::string usage_line(const Styles& styles, std::string_view program) {
    return styles.usage_label() + " " + std::string(program) + " [OPTIONS]";
}

std::string help_screen(std::string_view program) {
    std::vector<std::string> names;
    std::size_t width = 0;
    for (const Option& option : OPTIONS) {
        std::string names_text = option.short_name != '\0'
                                     ? std::string{'-', option.short_name, ',', ' '}
                                     : std::string(4, ' ');
        names_text += display_name(option);
        width = std::max(width, names_text.size());
        names.push_back(std::move(names_text));
    }
    std::string text =
        std::string(ABOUT) + "\n\n" + usage_line(Styles{}, program) + "\n\nOptions:\n";
    for (std::size_t i = 0; i < OPTIONS.size(); ++i) {
        text += "  " + names[i] + std::string(width - names[i].size() + 2, ' ') +
                std::string(OPTIONS[i].help) + "\n";
    }
    return text;
}

// The known long option a misspelt one most likely meant.
const Option* similar_option(std::string_view typed) {
    std::array<std::string_view, OPTIONS.size()> names;
    std::ranges::transform(OPTIONS, names.begin(), &Option::long_name);
    const auto index = likely_meant(typed, names);
    return index ? &OPTIONS[*index] : nullptr;
}

// Written out rather than left to std::from_chars: each failure has its own
// fixed text, and which one a value gets depends on the order of the checks
// (nothing after a sign, a bad digit, a signed 64-bit overflow, then the
// range), which no library conversion reports.
[[nodiscard]] std::expected<std::uint32_t, std::string> parse_id(std::string_view text) {
    if (text.empty()) return std::unexpected("cannot parse integer from empty string");
    std::size_t pos = 0;
    const bool negative = text[0] == '-';
    if (text[0] == '+' || text[0] == '-') pos = 1;
    if (pos == text.size()) return std::unexpected("invalid digit found in string");
    // Read as a signed 64-bit number first, so that the range message can
    // show any value that fits there.
    std::int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
        const int digit = c - '0';
        const bool overflow = __builtin_mul_overflow(value, 10, &value) ||
                              (negative ? __builtin_sub_overflow(value, digit, &value)
                                        : __builtin_add_overflow(value, digit, &value));
        if (overflow) {
            return std::unexpected(negative ? "number too small to fit in target type"
                                            : "number too large to fit in target type");
        }
    }
    constexpr std::int64_t HIGHEST = std::numeric_limits<std::uint32_t>::max();
    if (value < 0 || value > HIGHEST)
        return std::unexpected(std::to_string(value) + " is not in 0..=" + std::to_string(HIGHEST));
    return static_cast<std::uint32_t>(value);
}

// True for what the parser itself would read as an option (or as the end of
// options) rather than as a value.
[[nodiscard]] bool is_option_like(std::string_view arg) {
    if (arg == "--") return true;
    if (arg.starts_with("--")) return find_long(arg.substr(2, arg.find('=') - 2)) != nullptr;
    const std::string_view shorts = arg.substr(1, arg.find('=') - 1);
    return !shorts.empty() &&
           std::ranges::all_of(shorts, [](char c) { return find_short(c) != nullptr; });
}

// Every step of the parse answers std::expected: nothing, or a value, while
// the parse goes on, and the run's end (a help screen, the version, a
// malformed command line) as the error, which each caller passes up.
class Parser {
  public:
    Parser(std::span<const std::string_view> args, bool colour)
        : args_(args), styles_{colour}, program_(program_name(args)) {}

    std::variant<Cli, CliExit> run() {
        for (index_ = 1; index_ < args_.size(); ++index_)
            if (auto step = argument(args_[index_]); !step) return std::move(step).error();
        return cli_;
    }

  private:
    [[nodiscard]] std::expected<void, CliExit> argument(std::string_view arg) {
        // Every argument that is looked at must be text; the ones after
        // help or version are never reached.
        if (!utf8::is_valid(arg)) return invalid_utf8();
        if (!options_ended_ && arg == "--") {
            options_ended_ = true;
            return {};
        }
        // After "--" every argument is unexpected, whatever it looks like.
        if (options_ended_ || arg.size() < 2 || arg[0] != '-') return unexpected_argument(arg);
        if (arg.starts_with("--")) return long_option(arg);
        return short_options(arg.substr(1));
    }

    [[nodiscard]] std::expected<void, CliExit> long_option(std::string_view arg) {
        const std::string_view body = arg.substr(2);
        const auto equals = body.find('=');
        const std::string_view name = body.substr(0, equals);
        std::optional<std::string_view> attached;
        if (equals != std::string_view::npos) attached = body.substr(equals + 1);
        const Option* option = find_long(name);
        if (option == nullptr) {
            std::string tip;
            if (const Option* similar = similar_option(name)) {
                tip = "a similar argument exists: '" +
                      styles_.name("--" + std::string(similar->long_name)) + "'";
            }
            return unexpected_argument(arg, tip);
        }
        return apply(*option, attached);
    }

    // A cluster such as "-jh"; each letter is one flag, taken in order.
    [[nodiscard]] std::expected<void, CliExit> short_options(std::string_view letters) {
        std::size_t pos = 0;
        while (pos < letters.size()) {
            const Option* option = find_short(letters[pos]);
            if (option == nullptr) {
                const std::size_t length =
                    std::max<std::size_t>(1, utf8::sequence_length(letters.substr(pos)));
                std::string arg(1, '-');
                arg += letters.substr(pos, length);
                return unexpected_argument(arg);
            }
            ++pos;
            std::optional<std::string_view> attached;
            if (pos < letters.size() && letters[pos] == '=') {
                attached = letters.substr(pos + 1);
                pos = letters.size();
            }
            if (auto applied = apply(*option, attached); !applied) return applied;
        }
        return {};
    }

    [[nodiscard]] std::expected<void, CliExit> apply(const Option& option,
                                                     std::optional<std::string_view> attached) {
        if (seen(option)) {
            return fail("the argument '" + styles_.name(display_name(option)) +
                        "' cannot be used multiple times");
        }
        seen(option) = true;
        if (option.value_name.empty() && attached) {
            return fail("unexpected value '" + styles_.given(*attached) + "' for '" +
                        styles_.name(display_name(option)) + "' found; no more were expected");
        }
        switch (option.id) {
            case OptionId::Help:
                return finish(help_screen(program_));
            case OptionId::Version:
                return finish(std::string(COMMAND_NAME) + " " + std::string(VERSION) + "\n");
            case OptionId::Json:
                cli_.json = true;
                return {};
            case OptionId::Id: {
                const auto value = value_of(option, attached);
                if (!value) return std::unexpected(value.error());
                return set_id(option, *value);
            }
            case OptionId::NotifyUser: {
                const auto value = value_of(option, attached);
                if (!value) return std::unexpected(value.error());
                cli_.notify_user = std::string(*value);
                return {};
            }
        }
        return {};
    }

    [[nodiscard]] std::expected<void, CliExit> set_id(const Option& option,
                                                      std::string_view value) {
        const auto id = parse_id(value);
        if (!id) {
            return fail("invalid value '" + styles_.given(value) + "' for '" +
                        styles_.name(display_name(option)) + "': " + id.error());
        }
        cli_.id = *id;
        return {};
    }

    // The option's value: attached with '=', or else the next argument.
    [[nodiscard]] std::expected<std::string_view, CliExit> value_of(
        const Option& option, std::optional<std::string_view> attached) {
        if (attached) return *attached;
        return take_value(option);
    }

    // The value in the next argument. One that begins with "-" is not taken
    // silently: a forgotten value followed by an option, or a mistyped option,
    // would otherwise become the value. A lone "-" is an ordinary value. When
    // the argument is not an option itself, the tip shows the '=' form that
    // passes it as a value on purpose.
    [[nodiscard]] std::expected<std::string_view, CliExit> take_value(const Option& option) {
        const std::string missing = "a value is required for '" +
                                    styles_.name(display_name(option)) + "' but none was supplied";
        if (index_ + 1 >= args_.size()) return fail(missing);
        const std::string_view next = args_[index_ + 1];
        if (!utf8::is_valid(next)) return invalid_utf8();
        if (next.size() > 1 && next[0] == '-') {
            std::string tip;
            if (!is_option_like(next)) {
                tip = "to pass '" + styles_.given(next) + "' as a value, use '" +
                      styles_.name("--" + std::string(option.long_name) + "=" + std::string(next)) +
                      "'";
            }
            return fail(missing, tip);
        }
        ++index_;
        return next;
    }

    // The run ends with `out` on standard output (help and version).
    [[nodiscard]] static std::unexpected<CliExit> finish(std::string out) {
        return std::unexpected(CliExit{.out = std::move(out), .err = "", .status = 0});
    }

    [[nodiscard]] std::unexpected<CliExit> unexpected_argument(std::string_view arg,
                                                               const std::string& tip = "") const {
        return fail("unexpected argument '" + styles_.given(arg) + "' found", tip);
    }

    [[nodiscard]] std::unexpected<CliExit> invalid_utf8() const {
        return fail("invalid UTF-8 was detected in one or more arguments");
    }

    // The run ends with a malformed command line's report on standard error.
    [[nodiscard]] std::unexpected<CliExit> fail(const std::string& message,
                                                const std::string& tip = "") const {
        std::string err = styles_.error_label() + " " + message + "\n";
        if (!tip.empty()) err += "  " + styles_.tip_label() + " " + tip + "\n";
        // Appended piece by piece: g++ 12 at -O3 misreads "literal" + a
        // temporary string here and in short_options as an overlapping copy
        // (a false -Wrestrict).
        err += '\n';
        err += usage_line(styles_, program_) + "\n\nFor more information, try '" +
               styles_.name("--help") + "'.\n";
        return std::unexpected(CliExit{.out = "", .err = std::move(err), .status = 2});
    }

    // Indexed by the option's place in OPTIONS, so it always has one entry
    // per option.
    bool& seen(const Option& option) {
        return seen_[static_cast<std::size_t>(&option - OPTIONS.data())];
    }

    std::span<const std::string_view> args_;
    Styles styles_;
    std::string program_;
    std::size_t index_ = 1;
    bool options_ended_ = false;
    Cli cli_;
    std::array<bool, OPTIONS.size()> seen_{};
};

}  // namespace

std::variant<Cli, CliExit> parse_command_line(std::span<const std::string_view> args, bool colour) {
    return Parser(args, colour).run();
}

}  // namespace pellwick::frontend
