#include "mkpatch.h"

#include <cstdio>

int main(int argc, char **argv) { return mkpatch_run(argc, argv, stdout, stderr); }
