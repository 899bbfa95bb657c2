#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The administrator's and the resellers' settings files: KEY=value lines.
// A line's key and value are trimmed of Unicode white space and its key
// upper-cased; lines starting with '#' or ';' are comments, and the last line
// of a key wins. A file that is not entirely valid UTF-8 sets nothing.
namespace pellwick::policy {

// What the policy takes from one settings file: config_flag of each key it
// asks for, and whether the file sets anything at all. Only these are kept,
// so a file of a million settings, or of one endless value, costs no more
// than a small one.
struct Settings {
    std::map<std::string, bool, std::less<>> flags;  // only keys the file sets
    bool empty = true;                               // no line sets any key

    // config_flag of the value the file gives the key last.
    [[nodiscard]] bool flag(std::string_view key) const;
};

// Fed the text in pieces of any size, cut anywhere (inside a character too),
// gives the settings of the whole text. `keys` must outlive it.
class SettingsScanner {
  public:
    explicit SettingsScanner(std::span<const std::string_view> keys);

    void feed(std::string_view piece);
    [[nodiscard]] Settings finish();

  private:
    // A key or a value as it grows: its text while within its limit, and
    // the white space after it that belongs to it only if more text follows.
    struct BoundedText {
        std::string text;
        std::string pending;
        bool started = false;
        bool too_long = false;
        bool pending_too_long = false;

        void clear();
        void add_white_space(std::string_view character, std::size_t limit);
        void add_text(std::string_view character, std::size_t limit);
    };
    enum class Phase { Start, Comment, Key, Value };

    void take_sequence(std::string_view sequence);
    void take(char32_t character, std::string_view bytes);
    void end_line();

    std::span<const std::string_view> keys_;
    std::size_t key_limit_;
    Settings settings_;
    bool invalid_ = false;
    // A character cut by the end of a piece: its first bytes, and its length.
    std::array<char, 4> carry_{};
    std::size_t carry_size_ = 0;
    std::size_t carry_needed_ = 0;
    Phase phase_ = Phase::Start;
    BoundedText key_;
    BoundedText value_;
};

// The longest key, in bytes, that can upper-case to one of `keys`: every
// character upper-cases to at least one character of at least one byte, and
// takes at most four itself, so four times the longest of them.
[[nodiscard]] std::size_t key_limit(std::span<const std::string_view> keys);

// Reads one settings file, keeping only `keys`. Never fails: a file that is
// missing, unreadable, not a regular file, or not entirely valid UTF-8 sets
// nothing. Read a chunk at a time, so that a file of any size, or of one line
// of gigabytes, costs a fixed amount.
[[nodiscard]] Settings read_settings(std::string_view path, std::span<const std::string_view> keys);

// How much of a settings file is read at a time.
inline constexpr std::size_t SETTINGS_CHUNK = std::size_t{64} * 1024;

// read_settings, reading `chunk` bytes (at least one) at a time.
[[nodiscard]] Settings read_settings_in_chunks(std::string_view path,
                                               std::span<const std::string_view> keys,
                                               std::size_t chunk);

// `dir` + "/" + reseller + "_Pellwick.cfg", or nothing when the name holds
// '/' or NUL, or makes the path too long for the system, and so cannot name
// a file in `dir`.
[[nodiscard]] std::optional<std::string> reseller_config_path(std::string_view dir,
                                                              std::string_view reseller);

// True when the value, upper-cased, is "Y", "1", "YES" or "TRUE"; an absent
// value is false.
[[nodiscard]] bool config_flag(std::optional<std::string_view> value);

}  // namespace pellwick::policy
