#include "policy/settings_stream.hpp"

#include <fcntl.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "support/fd_io.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace pellwick::policy {
namespace {

// Length of the sequence a byte starts in well-formed text, or 0 when no
// well-formed sequence starts with it.
std::size_t lead_length(unsigned char byte) {
    if (byte < 0x80) return 1;
    if (byte >= 0xC2 && byte <= 0xDF) return 2;
    if (byte >= 0xE0 && byte <= 0xEF) return 3;
    if (byte >= 0xF0 && byte <= 0xF4) return 4;
    return 0;
}

// A value longer than this is no true word (see config_flag).
constexpr std::size_t VALUE_LIMIT = 16;

}  // namespace

void SettingsScanner::Field::clear() {
    text.clear();
    pending.clear();
    started = too_long = pending_too_long = false;
}

void SettingsScanner::Field::add_white_space(std::string_view character, std::size_t limit) {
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

void SettingsScanner::Field::add_text(std::string_view character, std::size_t limit) {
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
    : keys_(keys), key_limit_(0) {
    // As parse_settings: no key longer than four times the longest asked
    // for can upper-case to one of them.
    for (const std::string_view key : keys)
        key_limit_ = std::max(key_limit_, 4 * key.size());
}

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
        const std::size_t length = lead_length(lead);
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
        case Phase::start:
            if (white) return;
            if (character == U'#' || character == U';') {
                phase_ = Phase::comment;
            } else if (character == U'=') {
                phase_ = Phase::value;
            } else {
                phase_ = Phase::key;
                key_.add_text(bytes, key_limit_);
            }
            return;
        case Phase::comment:
            return;
        case Phase::key:
            if (character == U'=')
                phase_ = Phase::value;
            else if (white)
                key_.add_white_space(bytes, key_limit_);
            else
                key_.add_text(bytes, key_limit_);
            return;
        case Phase::value:
            if (white)
                value_.add_white_space(bytes, VALUE_LIMIT);
            else
                value_.add_text(bytes, VALUE_LIMIT);
            return;
    }
}

void SettingsScanner::end_line() {
    if (phase_ == Phase::value) {
        settings_.empty = false;
        if (!key_.too_long) {
            std::string upper = unicode::to_upper(key_.text);
            if (std::ranges::find(keys_, upper) != keys_.end())
                settings_.flags.insert_or_assign(std::move(upper),
                                                 !value_.too_long && config_flag(value_.text));
        }
    }
    phase_ = Phase::start;
    key_.clear();
    value_.clear();
}

Settings read_settings_in_chunks(std::string_view path, std::span<const std::string_view> keys,
                                 std::size_t chunk) {
    // A FIFO or a device can neither hang the run nor feed it endlessly.
    const auto file = fd_io::open_regular_file(path, O_RDONLY | O_NOCTTY);
    if (!file) return {};
    const auto buffer = std::make_unique<char[]>(std::max<std::size_t>(chunk, 1));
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

}  // namespace pellwick::policy
