// What mkpatch's modes share: the report of a failure, and a patch file
// opened and judged as install would judge it.
#pragma once

#include "mkpatch.h"
#include "patch.h"
#include "platform.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace mk {

extern const char usage_text[];

struct Out {
    std::FILE *out, *err;

    int fail(int status, const std::string &name, const std::string &reason) const
    {
        plat::uprintf(err, "mkpatch: %s: %s\n", name.c_str(), reason.c_str());
        return status;
    }
    int io(const std::string &name, const char *what) const
    {
        return fail(mk_io_error, name, std::string(what) + ": " + std::strerror(errno));
    }
    int usage(const std::string &why) const
    {
        plat::uprintf(err, "mkpatch: %s\n%s", why.c_str(), usage_text);
        return mk_usage;
    }
};

inline std::string num(std::int64_t n) { return std::to_string(n); }

// Opens a patch file and reads it through, judged as install would judge
// it, handing each block to each; reports damage. Leaves it at its end.
int open_sound(const Out &o, const std::string &name, std::FILE *&f, const patch::EachBlock &each = {});

// The modes.
int make_files(const Out &o, const std::string &oname, const std::string &mname, const std::string &pname,
               const char *uname);
int list(const Out &o, const std::string &name);
int check(const Out &o, const std::string &pname, const std::string &tname, const char *uname);

} // namespace mk
