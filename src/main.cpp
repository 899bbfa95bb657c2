#include "frontend/program.hpp"

int main(int argc, char** argv) {
    return pellwick::run_program(argc, argv);
}
