/*
 * Prepares the standard streams before the run, whose result becomes the exit status.
 */
#include "group/group_run.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
    platform::prepare_standard_streams();
    return group::run_quorbel_group(argc, argv);
}
