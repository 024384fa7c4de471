#include "txtconv.h"

#include "platform.h"

#include <cstdio>

int main(int argc, char **files)
{
    plat::utf8_args(argc, files);
    return txtconv_run(argc, files, stdout, stderr);
}
