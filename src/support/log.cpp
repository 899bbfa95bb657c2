/*
 * Holds the one process-wide logger behind a function-local static, built on first use, and hands
 * each event that passes its filter to its writer while the installing handle lives.
 */
#include "support/log.hpp"

#include <optional>
#include <utility>

namespace pellwick::log {
namespace {

[[nodiscard]] std::optional<Logger>& installed() {
    static std::optional<Logger> logger;
    return logger;
}

}  // namespace

// The source gives up its claim, so only the last holder of the moved handle resets the logger
// when destroyed.
Installed::Installed(Installed&& other) noexcept : active_(std::exchange(other.active_, false)) {}

Installed::~Installed() {
    if (active_) installed().reset();
}

Installed install(Logger logger) {
    if (installed()) return Installed(false);
    installed() = std::move(logger);
    return Installed(true);
}

void emit(Level level, std::string_view message, std::initializer_list<Field> fields) {
    const auto& logger = installed();
    if (!logger || !logger->enabled || !logger->enabled(level, TARGET)) return;
    if (logger->write) {
        logger->write(Event{.level = level,
                            .target = TARGET,
                            .message = message,
                            .fields = std::span<const Field>(fields.begin(), fields.size())});
    }
}

}  // namespace pellwick::log
