// A control-panel helper that answers at once, for timing the program itself
// rather than a shell starting up. Built twice: with the feature on, and with
// it off (FEATURE_OFF).
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "panel-feature")
#ifdef FEATURE_OFF
        std::puts("false");
#else
        std::puts("true");
#endif
    else if (command == "user-info-sys")
        std::puts(R"({"users":[{"reseller":"admin"}]})");
    else if (command == "admins")
        std::puts(R"(["admin"])");
    else
        return 1;
    return 0;
}
