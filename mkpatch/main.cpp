#include "mkpatch.h"

#include "platform.h"

#include <cstdio>

int main(int argc, char **argv)
{
    plat::utf8_args(argc, argv);
    return mkpatch_run(argc, argv, stdout, stderr);
}
