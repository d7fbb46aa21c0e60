/*
 * Prepares the standard streams before the run, whose result becomes the exit status.
 */
#include "platform/process.hpp"
#include "quorbel/run_loop.hpp"

int main(int argc, char** argv) {
    platform::prepare_standard_streams();
    return quorbel::run_quorbel(argc, argv);
}
