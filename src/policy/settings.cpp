#include "policy/settings.hpp"

#include <fcntl.h>
#include <limits.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "support/fd_io.hpp"
#include "support/text.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace pellwick::policy {
namespace {

// The true words are at most four characters upper-cased, and every
// character upper-cases to at least one: a longer value, at most four bytes
// a character, is none of them and is not upper-cased whole.
constexpr std::size_t VALUE_LIMIT = 16;

}  // namespace

void SettingsScanner::BoundedText::clear() {
    text.clear();
    pending.clear();
    started = too_long = pending_too_long = false;
}

void SettingsScanner::BoundedText::add_white_space(std::string_view character, std::size_t limit) {
    // White space before the text is trimmed; after a field already too
    // long, it cannot matter.
    if (!started || too_long || pending_too_long) return;
    if (text.size() + pending.size() + character.size() > limit) {
        pending_too_long = true;
        pending.clear();
        return;
    }
    pending.append(character);
}

void SettingsScanner::BoundedText::add_text(std::string_view character, std::size_t limit) {
    started = true;
    if (too_long) return;
    if (pending_too_long || text.size() + pending.size() + character.size() > limit) {
        too_long = true;
        text.clear();
        pending.clear();
        return;
    }
    text.append(pending).append(character);
    pending.clear();
}

SettingsScanner::SettingsScanner(std::span<const std::string_view> keys)
    : keys_(keys), key_limit_(key_limit(keys)) {}

void SettingsScanner::feed(std::string_view piece) {
    std::size_t at = 0;
    while (!invalid_ && carry_size_ > 0 && at < piece.size()) {
        carry_.at(carry_size_++) = piece[at++];
        if (carry_size_ < carry_needed_) continue;
        take_sequence(std::string_view(carry_.data(), carry_size_));
        carry_size_ = 0;
    }
    while (!invalid_ && at < piece.size()) {
        const auto lead = static_cast<unsigned char>(piece[at]);
        if (lead < 0x80) {
            take(lead, piece.substr(at, 1));
            ++at;
            continue;
        }
        const std::size_t length = utf8::lead_length(lead);
        if (length == 0) {
            invalid_ = true;
            return;
        }
        if (piece.size() - at < length) {
            std::copy(piece.begin() + static_cast<std::ptrdiff_t>(at), piece.end(), carry_.begin());
            carry_size_ = piece.size() - at;
            carry_needed_ = length;
            return;
        }
        take_sequence(piece.substr(at, length));
        at += length;
    }
}

Settings SettingsScanner::finish() {
    // A character cut short by the end of the text is invalid.
    if (invalid_ || carry_size_ > 0) return {};
    end_line();
    return std::exchange(settings_, Settings{});
}

void SettingsScanner::take_sequence(std::string_view sequence) {
    if (utf8::sequence_length(sequence) != sequence.size()) {
        invalid_ = true;
        return;
    }
    take(utf8::decode(sequence, sequence.size()), sequence);
}

void SettingsScanner::take(char32_t character, std::string_view bytes) {
    // A carriage return before the line feed needs no special case: it is
    // white space, trimmed with the rest.
    if (character == U'\n') {
        end_line();
        return;
    }
    const bool white = unicode::is_white_space(character);
    switch (phase_) {
        case Phase::Start:
            if (white) return;
            if (character == U'#' || character == U';') {
                phase_ = Phase::Comment;
            } else if (character == U'=') {
                phase_ = Phase::Value;
            } else {
                phase_ = Phase::Key;
                key_.add_text(bytes, key_limit_);
            }
            return;
        case Phase::Comment:
            return;
        case Phase::Key:
            if (character == U'=')
                phase_ = Phase::Value;
            else if (white)
                key_.add_white_space(bytes, key_limit_);
            else
                key_.add_text(bytes, key_limit_);
            return;
        case Phase::Value:
            if (white)
                value_.add_white_space(bytes, VALUE_LIMIT);
            else
                value_.add_text(bytes, VALUE_LIMIT);
            return;
    }
}

void SettingsScanner::end_line() {
    if (phase_ == Phase::Value) {
        settings_.empty = false;
        if (!key_.too_long) {
            std::string upper = unicode::to_upper(key_.text);
            if (std::ranges::find(keys_, upper) != keys_.end())
                settings_.flags.insert_or_assign(std::move(upper),
                                                 !value_.too_long && config_flag(value_.text));
        }
    }
    phase_ = Phase::Start;
    key_.clear();
    value_.clear();
}

Settings read_settings_in_chunks(std::string_view path, std::span<const std::string_view> keys,
                                 std::size_t chunk) {
    // A FIFO or a device can neither hang the run nor feed it endlessly.
    const auto file = fd_io::open_regular_file(path, O_RDONLY | O_NOCTTY);
    if (!file) return {};
    // Not zero-filled: a read writes what is scanned, and a short file
    // touches only the pages it fills.
    const auto buffer = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(chunk, 1));
    const std::span<char> space(buffer.get(), std::max<std::size_t>(chunk, 1));
    SettingsScanner scanner(keys);
    while (true) {
        const auto got = fd_io::read_some(file->fd.get(), space);
        if (!got) return {};
        if (*got == 0) break;
        scanner.feed(std::string_view(space.data(), *got));
    }
    return scanner.finish();
}

bool Settings::flag(std::string_view key) const {
    const auto found = flags.find(key);
    return found != flags.end() && found->second;
}

std::size_t key_limit(std::span<const std::string_view> keys) {
    std::size_t longest = 0;
    for (const std::string_view key : keys)
        longest = std::max(longest, key.size());
    return 4 * longest;
}

Settings read_settings(std::string_view path, std::span<const std::string_view> keys) {
    return read_settings_in_chunks(path, keys, SETTINGS_CHUNK);
}

std::optional<std::string> reseller_config_path(std::string_view dir, std::string_view reseller) {
    if (text::has_nul(reseller) || reseller.find('/') != std::string_view::npos)
        return std::nullopt;
    constexpr std::string_view SUFFIX = "_Pellwick.cfg";
    // The system takes no path of PATH_MAX bytes or more, terminating NUL
    // included; a name of megabytes is not copied into one.
    const std::size_t length = dir.size() + 1 + reseller.size() + SUFFIX.size();
    if (length >= PATH_MAX) return std::nullopt;
    std::string path;
    path.reserve(length);
    path.append(dir).append("/").append(reseller).append(SUFFIX);
    return path;
}

bool config_flag(std::optional<std::string_view> value) {
    if (!value || value->size() > VALUE_LIMIT) return false;
    const std::string upper = unicode::to_upper(*value);
    return upper == "Y" || upper == "1" || upper == "YES" || upper == "TRUE";
}

}  // namespace pellwick::policy
