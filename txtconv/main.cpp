/*
 * Prepares the streams and arguments, then returns txtconv_run's status as the exit code.
 */
#include "txtconv.h"

#include "cmdline.h"

#include <cstdio>

int main(int argc, char **files)
{
    plat::guard_standard_streams();
    plat::limit_fails_writes();
    // Must come before txtconv_run, which takes its options and file names from files.
    plat::utf8_args(argc, files);
    int status = txtconv_run(argc, files, stdout, stderr);
    plat::pause_if_alone(stdout, "\nPress any key...\n");
    return status;
}
