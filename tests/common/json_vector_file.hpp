#pragma once

// Loads the JSON-lines vector files under support/json-vectors: one object a
// line with the raw input ("input" as text, or "input_b64" for inputs that
// are not UTF-8), the answer ("expect") and a short description ("why").

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_vector_input.hpp"
#include "models/json_reader.hpp"

namespace pellwick::testing {

struct JsonVector {
    std::size_t line = 0;
    std::string input;
    std::string expect;
    std::string why;
};

// Every vector of `file_name`; a malformed line is reported as a test failure.
inline std::vector<JsonVector> load_json_vectors(const std::string& file_name) {
    const std::string path = std::string(TEST_DATA_DIR) + "/support/json-vectors/" + file_name;
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    std::vector<JsonVector> vectors;
    std::string text;
    for (std::size_t line = 1; std::getline(in, text); ++line) {
        const auto value = models::parse_json(text);
        const auto input = value ? vector_input(*value) : std::nullopt;
        const models::JsonValue* expect = value ? value->member("expect") : nullptr;
        const models::JsonValue* why = value ? value->member("why") : nullptr;
        if (!input || expect == nullptr || why == nullptr || !expect->as_string() ||
            !why->as_string()) {
            ADD_FAILURE() << path << " line " << line << " is not a vector";
            continue;
        }
        vectors.push_back({line, *input, *expect->as_string(), *why->as_string()});
    }
    return vectors;
}

}  // namespace pellwick::testing
