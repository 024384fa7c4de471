/*
 * Prepares streams and arguments before mkpatch_run, then returns its status unchanged after any
 * pause.
 */
#include "mkpatch.h"

#include "cmdline.h"

#include <cstdio>

int main(int argc, char **argv)
{
    plat::guard_standard_streams();
    plat::limit_fails_writes();
    plat::utf8_args(argc, argv);
    int status = mkpatch_run(argc, argv, stdout, stderr);
    plat::pause_if_alone(stdout, "\nPress any key...\n");
    return status;
}
