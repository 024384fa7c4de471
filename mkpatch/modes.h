// Inside mkpatch: what its modes share, a patch file opened and judged as
// install would judge it, and the modes themselves, one file each.
#pragma once

#include "checkfile.h"
#include "cmdline.h"
#include "mkpatch.h"
#include "patchfile.h"

#include <string>
#include <vector>

namespace mk {

extern const char usage_text[];

inline std::string num(std::int64_t n) { return std::to_string(n); }

// Opens a patch file (only a regular file when regular) and studies it
// through, judged as install would judge it, handing each block to each;
// reports damage. Leaves it at its end.
int open_patch(const plat::Reporter &o, const std::string &name, std::FILE *&f, const patch::EachBlock &each = {},
               bool regular = false);

// When a check file lies beside the patch file pname, reads it and
// compares the patch file (patchf, read again from its start) with it;
// reports a mismatch. present says whether there was one.
int read_check(const plat::Reporter &o, const std::string &pname, std::FILE *patchf, patch::CheckFile &c,
               bool &present);

int make_mode(const plat::Reporter &o, const std::string &oname, const std::string &mname, const std::string &pname,
              const char *uname);
int list_mode(const plat::Reporter &o, const std::string &name);
int check_mode(const plat::Reporter &o, const std::string &pname, const std::string &tname, const char *uname);
int keygen_mode(const plat::Reporter &o, std::FILE *in, const std::string &pub_name, const std::string &sec_name);
int sign_mode(const plat::Reporter &o, std::FILE *in, const std::string &key_name,
              const std::vector<std::string> &sums);

} // namespace mk
