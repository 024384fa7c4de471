// A stream into memory, for what a core writes: its bytes once closed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

struct Memory {
    char *data = nullptr;
    std::size_t size = 0;
    std::FILE *f = open_memstream(&data, &size);

    std::string take()
    {
        std::fclose(f);
        f = nullptr;
        std::string s(data ? data : "", size);
        std::free(data);
        data = nullptr;
        return s;
    }
};
