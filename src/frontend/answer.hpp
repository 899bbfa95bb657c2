#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// The two records the program answers with, and their compact JSON text.
namespace pellwick::frontend {

struct Response {
    std::string result;
    std::uint64_t timestamp = 0;
    // Both present for a query, both absent for a set.
    std::optional<bool> notify_user;
    std::optional<bool> notifications_allowed;
};

struct ErrorResponse {
    std::string result;
    std::uint64_t timestamp = 0;
};

// Whole seconds since the Unix epoch; 0 for any time before it.
std::uint64_t timestamp_from(std::chrono::system_clock::time_point time);

// Reads the realtime clock once.
std::uint64_t unix_timestamp_now();

// Each builder stamps the record with the clock read at the moment it is built.
Response build_response(std::string result, std::optional<bool> notify_user,
                        std::optional<bool> notifications_allowed);
ErrorResponse build_error_response(std::string result);

std::string to_json(const Response& response);
std::string to_json(const ErrorResponse& response);

}  // namespace pellwick::frontend
