// The report of the rules' silent changes, in the words txtconv and
// mktext both use.
#pragma once

#include "textrules.h"

#include <cstdio>

namespace rules {

// Writes one line to err for each kind of silent change in w, each as
// "PROG: NAME: COUNT ..., the first at line L, column C". Returns 0, or
// -1 when a line could not be written.
int report_warnings(std::FILE *err, const char *prog, const char *name, const Warnings &w);

} // namespace rules
