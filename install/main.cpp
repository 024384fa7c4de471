#include "install.h"

#include <cstdio>

int main() { return install_run(stdout); }
