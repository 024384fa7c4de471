/*
 * Prepares the process before install_main uses its streams and arguments, then holds the status
 * across the closing pause to return it.
 */
#include "install.h"

#include "builtin_checks.h"

#include "cmdline.h"

#include <cstdio>

int main(int argc, char **argv)
{
    plat::guard_standard_streams();
    plat::limit_fails_writes();
    plat::utf8_args(argc, argv);
    int status =
        install_main(argc, argv, stdout, stderr, {builtin_or_none(builtin_install_checks), builtin_public_key});
    plat::pause_if_alone(stdout, patch_prompt);
    return status;
}
