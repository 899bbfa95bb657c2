/*
 * Passes the command line to run_program, whose result becomes the exit status.
 */
#include "frontend/program.hpp"

int main(int argc, char** argv) {
    return pellwick::frontend::run_program(argc, argv);
}
