#pragma once

// Captures the events emitted while it lives, each as one line of the form
// "INFO message name=value ..." (text values in double quotes), so tests can
// compare them as text.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "support/log.hpp"
#include "support/utf8.hpp"

namespace pellwick::testing {

class CapturedLog {
  public:
    CapturedLog() {
        // Another logger still installed would take these events.
        EXPECT_TRUE(installed_);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    const std::vector<std::string>& events() const { return events_; }

  private:
    static std::string describe(const log::Event& event) {
        static constexpr const char* LEVELS[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
        std::string line = LEVELS[static_cast<int>(event.level)];
        line += ' ';
        line += event.message;
        for (const log::Field& field : event.fields) {
            line += ' ';
            line += field.name;
            line += '=';
            std::visit(
                [&line](const auto& value) {
                    using T = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<T, log::Text>)
                        line += '"' + std::string(value.value) + '"';
                    else if constexpr (std::is_same_v<T, log::Excerpt>)
                        line += '"' + utf8::lossy_excerpt(value.value, utf8::EXCERPT_LIMIT) + '"';
                    else if constexpr (std::is_same_v<T, log::Display>)
                        line += value.value;
                    else if constexpr (std::is_same_v<T, bool>)
                        line += value ? "true" : "false";
                    else
                        line += std::to_string(value);
                },
                field.value);
        }
        return line;
    }

    std::vector<std::string> events_;
    // Declared after the events it writes to, so that it is removed first.
    const log::Installed installed_ = log::install(
        {.enabled = [](log::Level, std::string_view) { return true; },
         .write = [this](const log::Event& event) { events_.push_back(describe(event)); }});
};

}  // namespace pellwick::testing
