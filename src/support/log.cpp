#include "support/log.hpp"

#include <optional>
#include <utility>

namespace pellwick::log {
namespace {

std::optional<Logger>& installed() {
    static std::optional<Logger> logger;
    return logger;
}

}  // namespace

bool install(Logger logger) {
    if (installed()) return false;
    installed() = std::move(logger);
    return true;
}

void uninstall() {
    installed().reset();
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
