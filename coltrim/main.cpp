/*
 * Prepares the standard streams before run_coltrim, whose status becomes the exit status.
 */
#include "coltrim/coltrim.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
    platform::prepare_standard_streams();
    return coltrim::run_coltrim(argc, argv);
}
