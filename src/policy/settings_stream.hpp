#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "policy/settings.hpp"

// A settings file read in pieces: what parse_settings gives for the whole
// text, in memory that does not grow with the file, however long its lines
// or its runs of white space.
namespace pellwick::policy {

// Fed the text in pieces of any size, cut anywhere (inside a character too),
// gives parse_settings(text, keys). `keys` must outlive it.
class SettingsScanner {
  public:
    explicit SettingsScanner(std::span<const std::string_view> keys);

    void feed(std::string_view piece);
    [[nodiscard]] Settings finish();

  private:
    // A key or a value as it grows: its text while within its limit, and
    // the white space after it that belongs to it only if more text follows.
    struct Field {
        std::string text;
        std::string pending;
        bool started = false;
        bool too_long = false;
        bool pending_too_long = false;

        void clear();
        void add_white_space(std::string_view character, std::size_t limit);
        void add_text(std::string_view character, std::size_t limit);
    };
    enum class Phase { start, comment, key, value };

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
    Phase phase_ = Phase::start;
    Field key_;
    Field value_;
};

// How much of a settings file is read at a time.
inline constexpr std::size_t SETTINGS_CHUNK = std::size_t{64} * 1024;

// read_settings, reading `chunk` bytes (at least one) at a time.
[[nodiscard]] Settings read_settings_in_chunks(std::string_view path,
                                               std::span<const std::string_view> keys,
                                               std::size_t chunk);

}  // namespace pellwick::policy
