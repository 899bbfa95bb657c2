// Writes the fuzz targets' starting inputs: the JSON reading vectors' inputs
// for the JSON readers, and a few hand-picked texts for the
// rest. Each TARGET=SET argument writes the named set into OUT_DIR/TARGET/.
// Usage: make_seeds VECTORS_DIR OUT_DIR TARGET=SET...

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_vector_input.hpp"
#include "models/json_reader.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The raw input of every line of a vector file.
std::vector<std::string> vector_inputs(const fs::path& file) {
    // A file that cannot be opened gives an empty list and no error here; main tells that case by
    // the list being empty. Lines that do not parse, or that yield no input, are passed over
    // silently.
    std::vector<std::string> inputs;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto value = pellwick::models::parse_json(line);
        if (!value) continue;
        if (auto input = pellwick::testing::vector_input(*value))
            inputs.push_back(*std::move(input));
    }
    return inputs;
}

// Files are numbered from 0 and overwritten, but nothing is removed: writing three seeds where
// five stood leaves seed-3 and seed-4 from before. A directory that cannot be made throws instead
// of returning false.
bool write_all(const fs::path& dir, const std::vector<std::string>& inputs) {
    fs::create_directories(dir);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::ofstream out(dir / ("seed-" + std::to_string(i)), std::ios::binary | std::ios::trunc);
        out.write(inputs[i].data(), static_cast<std::streamsize>(inputs[i].size()));
        // A failed open is caught here too, since the stream stays in its failed state through the
        // write.
        if (!out) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: make_seeds VECTORS_DIR OUT_DIR TARGET=SET...\n";
        return 2;
    }
    const fs::path vectors = argv[1];
    const fs::path out = argv[2];

    const auto reader = vector_inputs(vectors / "reader.jsonl");
    const auto lookup = vector_inputs(vectors / "lookup.jsonl");
    const auto admins = vector_inputs(vectors / "admins.jsonl");
    // All three files are needed whichever sets are asked for, because the combined sets below
    // draw on them.
    if (reader.empty() || lookup.empty() || admins.empty()) {
        std::cerr << "make_seeds: no vectors under " << vectors << "\n";
        return 1;
    }
    std::vector<std::string> all = reader;
    all.insert(all.end(), lookup.begin(), lookup.end());
    all.insert(all.end(), admins.begin(), admins.end());
    std::vector<std::string> panel = lookup;
    panel.insert(panel.end(), admins.begin(), admins.end());

    // A lookup reply and an administrators' reply, split by a NUL byte.
    std::vector<std::string> decisions;
    // The lists are paired from opposite ends, up to the shorter one's length. With 3 lookups and
    // 5 lists, lookup 0 goes with list 4, 1 with 3 and 2 with 2.
    for (std::size_t i = 0; i < lookup.size() && i < admins.size(); ++i)
        decisions.push_back(lookup[i] + '\0' + admins[admins.size() - 1 - i]);
    // The s suffix keeps the text after the NUL, where a plain literal would end. The raw \xFF
    // becomes U+FFFD when decoded, so the reseller equals the second administrator and the search
    // has to go past "b" to find it.
    decisions.push_back(
        "{\"users\":[{\"reseller\":\"a\\u00ff\xFF\"}]}\0[\"b\",\"a\xC3\xBF\xEF\xBF\xBD\"]"s);

    // Some literals are split because a hex escape takes every hex digit that follows: joined up,
    // \x9F and the "e" after it would be read as one escape.
    const std::vector<std::string> settings = {
        "NOTIFICATIONS=Y\n",
        "# comment\n; other\n  Allow = yes \r\nallow=no\nnoequals\n",
        "k\xC3\xA9y=v\xC3\xA4lue\n\xE2\x80\x83 x = 1\xE2\x80\x83\n",
        "a=b=c\r\r\nstra\xC3\x9F"
        "e=TRUE",
        "bad=\xFF\n",
    };
    // Arguments separated by NUL; the first byte chooses colour.
    const std::vector<std::string> command_lines = {
        "\x00morvane-pellwick\x00--json\x00--id\x00"
        "1001"s,
        "\x01/usr/bin/morvane-pellwick\x00--id=1001\x00--notifyUser=true\x00-j"s,
        "\x01mp\x00--jsn\x00--help"s,
        "\x00mp\x00-jV\x00--\x00--id"s,
        "\x01mp\x00--id\x00-5\x00--id\x00"
        "4294967296\x00--notifyUser"s,
        "\x00mp\x00--idd\x00\xFF\xFE"s,
    };
    const std::vector<std::string> uid_maps = {
        "         0          0 4294967295\n",
        "0 0 4294967295\n\n",
        "0 1000 1\n1 100000 65536\n",
        "0 0 4294967295\n0 0 1\n",
        "\xE2\x80\x83"
        "0\t0\xC2\xA0"
        "4294967295",
    };
    const std::vector<std::string> texts = {
        "",
        "plain ascii",
        "stra\xC3\x9F"
        "e \xC4\xB0stanbul \xCE\xA3\xCE\xB1",
        "\xE2\x80\x83 trimmed \xC2\x85",
        "\xF0\x9F\x98\x80 \xEF\xAC\x80 \xC5\x89",
        "\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x82",
        "\xF1\x80\x80",
    };

    // The map holds pointers to the vectors above, which live until main returns, so several
    // targets can share one set without copying it.
    const std::map<std::string_view, const std::vector<std::string>*> sets = {
        {"json", &all},
        {"panel_replies", &panel},
        {"reader_replies", &reader},
        {"decisions", &decisions},
        {"settings", &settings},
        {"command_lines", &command_lines},
        {"uid_maps", &uid_maps},
        {"texts", &texts},
    };
    for (int i = 3; i < argc; ++i) {
        const std::string_view request = argv[i];
        const std::size_t equals = request.find('=');
        // The missing '=' has to be tested first: npos + 1 wraps to 0, so a bare "json" would
        // otherwise be looked up whole and found.
        const auto set =
            equals == std::string_view::npos ? sets.end() : sets.find(request.substr(equals + 1));
        // An empty target is refused, since its seeds would land directly in OUT_DIR.
        if (equals == 0 || set == sets.end()) {
            std::cerr << "make_seeds: not TARGET=SET with a known set: " << request << "\n";
            return 2;
        }
        const fs::path dir = out / std::string(request.substr(0, equals));
        // Requests are carried out in order, so sets written before a failing one stay on disk.
        if (!write_all(dir, *set->second)) {
            std::cerr << "make_seeds: cannot write " << dir << "\n";
            return 1;
        }
    }
    return 0;
}
