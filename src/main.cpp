/*
 * Hands the arguments after the program name to run_conversion, whose result becomes the exit
 * status.
 */
#include "conversion_run.hpp"

int main(int argc, char** argv) {
    return zrvn::run_conversion(argc - 1, argv + 1);
}
