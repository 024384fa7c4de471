// What every program that replaces a file the user named keeps of it:
// owner, group, rights, ACL and extended attributes; and what it
// refuses: a file the user may not write, and a folder that cannot take
// the temporary file. POSIX host only; most need root, to be two users.
#include "harness.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kit::Bytes;

namespace {

constexpr uid_t nobody = 65534;

// Each program with the inputs it needs and the output it replaces.
struct Program {
    const char *name;
    std::vector<std::string> args; // the output is "out"
    int refused;                   // the status for an output it may not write
    void setup(const kit::Scratch &d) const
    {
        kit::write_file(d / "in.866", "\x8F\xE0\xA8\xA2\xA5\xE2\r\n");
        kit::write_file(d / "in.txt", "Привет\n");
        kit::write_file(d / "orig.bin", "abc");
        kit::write_file(d / "mod.bin", "abd");
    }
};
void PrintTo(const Program &p, std::ostream *os) { *os << p.name; }

const Program programs[] = {{"txtconv", {"in.866", "out"}, 3},
                            {"mktext", {"in.txt", "out"}, 5},
                            {"mkpatch", {"orig.bin", "mod.bin", "out"}, 7}};

class Outputs : public testing::TestWithParam<Program> {};

// An ACL with a mask wider than the owning group's own entry, in the
// kernel's xattr form: version 2, then (tag, perm, id) by tag.
Bytes acl()
{
    Bytes b("\x02\x00\x00\x00", 4);
    auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        for (int i = 0; i < 2; ++i)
            b += static_cast<char>(tag >> (8 * i));
        for (int i = 0; i < 2; ++i)
            b += static_cast<char>(perm >> (8 * i));
        for (int i = 0; i < 4; ++i)
            b += static_cast<char>(id >> (8 * i));
    };
    entry(0x01, 7, 0xFFFFFFFF); // owner rwx
    entry(0x02, 6, 1000);       // user 1000 rw-
    entry(0x04, 4, 0xFFFFFFFF); // owning group r--
    entry(0x10, 6, 0xFFFFFFFF); // mask rw-
    entry(0x20, 4, 0xFFFFFFFF); // others r--
    return b;
}

Bytes xattr(const std::string &path, const char *name)
{
    char buf[256];
    ssize_t n = getxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? "<none>" : Bytes(buf, static_cast<std::size_t>(n));
}

TEST_P(Outputs, KeepTheReplacedFilesOwnerRightsAclAndAttributes)
{
    const Program &p = GetParam();
    if (kit::foreign() || !kit::running_as_root())
        GTEST_SKIP() << "needs root on the POSIX host: another user's file";
    kit::Scratch d;
    p.setup(d);
    std::string out = d / "out";
    kit::write_file(out, "");
    ASSERT_EQ(chown(out.c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(out.c_str(), 06775), 0);
    const Bytes a = acl();
    if (setxattr(out.c_str(), "system.posix_acl_access", a.data(), a.size(), 0) != 0 ||
        setxattr(out.c_str(), "user.note", "keep", 4, 0) != 0)
        GTEST_SKIP() << "no ACLs or user attributes here: " << std::strerror(errno);
    struct stat before;
    ASSERT_EQ(stat(out.c_str(), &before), 0);

    kit::Run r = kit::run(kit::program(p.name), p.args, d.path);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat after;
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    EXPECT_NE(after.st_size, 0) << "replaced";
    EXPECT_EQ(after.st_uid, nobody);
    EXPECT_EQ(after.st_gid, nobody);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(xattr(out, "system.posix_acl_access"), a);
    EXPECT_EQ(xattr(out, "user.note"), "keep");
    for (const auto &e : fs::directory_iterator(d.path))
        EXPECT_EQ(e.path().filename().string().rfind(".veqkit-", 0), std::string::npos) << e.path();
}

// A read-only output (for root too, as install treats a read-only
// executable) is refused, and kept.
TEST_P(Outputs, RefuseAnOutputTheUserMayNotWrite)
{
    const Program &p = GetParam();
    if (kit::foreign())
        GTEST_SKIP() << "POSIX permission bits";
    kit::Scratch d;
    p.setup(d);
    kit::write_file(d / "out", "old");
    fs::permissions(d / "out", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    kit::Run r = kit::run(kit::program(p.name), p.args, d.path);
    EXPECT_EQ(r.status, p.refused);
    EXPECT_NE((r.out + r.err).find("out"), Bytes::npos);
    EXPECT_EQ(kit::read_file(d / "out"), "old");
}

// A folder that another user owns: the user's own file there can be
// written, but not replaced, and the message says where and why.
TEST_P(Outputs, NameTheFolderThatCannotTakeTheTemporaryFile)
{
    const Program &p = GetParam();
    if (kit::foreign() || !kit::running_as_root() || !kit::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root, to run as another user";
    kit::Scratch d;
    p.setup(d);
    fs::permissions(d.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    kit::write_file(d / "out", "old");
    ASSERT_EQ(chown((d / "out").c_str(), nobody, nobody), 0);
    std::vector<std::string> args{"--reuid=65534", "--regid=65534", "--clear-groups", kit::program(p.name)};
    args.insert(args.end(), p.args.begin(), p.args.end());
    kit::Run r = kit::run("/usr/bin/setpriv", args, d.path);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("cannot create a file in " + fs::canonical(d.path).string() +
                         ": Permission denied; the output is replaced only when whole"),
              Bytes::npos)
        << r.err;
    EXPECT_EQ(kit::read_file(d / "out"), "old");
}

INSTANTIATE_TEST_SUITE_P(Programs, Outputs, testing::ValuesIn(programs), testing::PrintToStringParamName());

// PATCH and UNDO go in place together: when PATCH cannot be replaced (a
// sticky folder, another user's file), the UNDO already renamed is put
// back, and so are the check files.
TEST(Outputs, MkpatchReplacesBothOrNeither)
{
    if (kit::foreign() || !kit::running_as_root() || !kit::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root, to run as another user";
    kit::Scratch d;
    Program{}.setup(d);
    fs::permissions(d.path, fs::perms::all | fs::perms::sticky_bit);
    kit::write_file(d / "p.dat", "old patch");
    fs::permissions(d / "p.dat", fs::perms::all); // anyone may write it, but only root replace it here
    for (const char *f : {"u.dat", "u.sum", "p.sum"}) {
        kit::write_file(d / f, std::string("old ") + f);
        ASSERT_EQ(chown((d / f).c_str(), nobody, nobody), 0);
    }
    for (const char *f : {"orig.bin", "mod.bin"})
        fs::permissions(d / f, fs::perms::all);
    kit::Run r = kit::run("/usr/bin/setpriv",
                          {"--reuid=65534", "--regid=65534", "--clear-groups", kit::program("mkpatch"), "orig.bin",
                           "mod.bin", "p.dat", "u.dat"},
                          d.path);
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(kit::read_file(d / "p.dat"), "old patch");
    for (const char *f : {"u.dat", "u.sum", "p.sum"})
        EXPECT_EQ(kit::read_file(d / f), std::string("old ") + f) << f;
    EXPECT_EQ(kit::names(d.path), (std::vector<std::string>{"in.866", "in.txt", "mod.bin", "orig.bin", "p.dat", "p.sum",
                                                            "u.dat", "u.sum"}));
}

} // namespace
