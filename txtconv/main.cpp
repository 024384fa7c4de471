#include "txtconv.h"

#include <cstdio>

int main(int argc, char **files) { return txtconv_run(argc, files, stdout, stderr); }
