#include "frontend/answer.hpp"

#include <charconv>
#include <string_view>
#include <utility>

#include "support/json_writer.hpp"

namespace pellwick::frontend {
namespace {

// `{"result":...,"timestamp":N` — the opening both records share.
std::string open_object(std::string_view result, std::uint64_t timestamp) {
    std::string out = "{\"result\":";
    json::append_json_string(out, result);
    out += ",\"timestamp\":";
    // The largest 64-bit value has 20 digits, so the conversion always fits and its error code
    // needs no check.
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), timestamp);
    out.append(digits, written.ptr);
    return out;
}

// An absent value adds nothing, not even null. The leading comma relies on a member already being
// written, and the key is copied unescaped, so it must need no escaping.
void append_flag(std::string& out, std::string_view key, std::optional<bool> value) {
    if (!value) return;
    out += ",\"";
    out += key;
    out += "\":";
    out += *value ? "true" : "false";
}

}  // namespace

std::uint64_t timestamp_from(std::chrono::system_clock::time_point time) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    // The cast to seconds truncates toward zero: half a second before the epoch is already 0,
    // while -1.5 s becomes -1 and is clamped here, since converting it to unsigned would wrap to a
    // huge number.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t unix_timestamp_now() {
    return timestamp_from(std::chrono::system_clock::now());
}

Response build_response(std::string result, std::optional<bool> notify_user,
                        std::optional<bool> notifications_allowed) {
    return Response{.result = std::move(result),
                    .timestamp = unix_timestamp_now(),
                    .notify_user = notify_user,
                    .notifications_allowed = notifications_allowed};
}

ErrorResponse build_error_response(std::string result) {
    return ErrorResponse{.result = std::move(result), .timestamp = unix_timestamp_now()};
}

std::string to_json(const Response& response) {
    std::string out = open_object(response.result, response.timestamp);
    append_flag(out, "notifyUser", response.notify_user);
    append_flag(out, "notificationsAllowed", response.notifications_allowed);
    out.push_back('}');
    return out;
}

std::string to_json(const ErrorResponse& response) {
    std::string out = open_object(response.result, response.timestamp);
    out.push_back('}');
    return out;
}

}  // namespace pellwick::frontend
