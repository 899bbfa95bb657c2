#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>
#include <variant>

// Structured events. Any part of the program may emit; what passes the
// filter and where it goes is decided by the logger the front end installs.
namespace pellwick::log {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

// Every event of this program carries this target.
inline constexpr std::string_view TARGET = "morvane_pellwick";

struct Text {  // plain text: written quoted and escaped
    std::string_view value;
};
struct Display {  // text meant for display: written as it is
    std::string_view value;
};
struct Excerpt {  // another program's bytes: written as plain text, but only
                  // an excerpt of them (utf8::lossy_excerpt, EXCERPT_LIMIT)
    std::string_view value;
};
using Value = std::variant<Text, Display, Excerpt, std::uint64_t, bool>;

struct Field {
    std::string_view name;
    Value value;
};

inline Field text(std::string_view name, std::string_view value) {
    return {.name = name, .value = Text{value}};
}
inline Field display(std::string_view name, std::string_view value) {
    return {.name = name, .value = Display{value}};
}
inline Field excerpt(std::string_view name, std::string_view value) {
    return {.name = name, .value = Excerpt{value}};
}
inline Field uint(std::string_view name, std::uint64_t value) {
    return {.name = name, .value = value};
}
inline Field flag(std::string_view name, bool value) {
    return {.name = name, .value = value};
}

struct Event {
    Level level;
    std::string_view target;
    std::string_view message;
    std::span<const Field> fields;
};

struct Logger {
    std::function<bool(Level, std::string_view target)> enabled;
    std::function<void(const Event&)> write;
};

// Keeps a logger installed as the process-wide one for as long as it lives,
// so that no event is handed to a logger whose run has ended.
class [[nodiscard]] Installed {
  public:
    Installed(Installed&& other) noexcept;
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
    Installed& operator=(Installed&&) = delete;
    ~Installed();

    // False when nothing was installed.
    explicit operator bool() const { return active_; }

  private:
    friend Installed install(Logger logger);
    explicit Installed(bool active) : active_(active) {}

    bool active_;
};

// Installs the process-wide logger while the answer lives. Installs nothing,
// and answers false, when one is installed already.
Installed install(Logger logger);

void emit(Level level, std::string_view message, std::initializer_list<Field> fields = {});

inline void info(std::string_view message, std::initializer_list<Field> fields = {}) {
    emit(Level::Info, message, fields);
}
inline void error(std::string_view message, std::initializer_list<Field> fields = {}) {
    emit(Level::Error, message, fields);
}

}  // namespace pellwick::log
