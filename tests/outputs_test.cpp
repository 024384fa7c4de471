// What every program that replaces a file the user named keeps of it:
// owner, group, rights, ACL and extended attributes; and what it
// refuses: a file the user may not write, and a folder that cannot take
// the temporary file. POSIX host only; most need root, to be two users.
#include "harness.h"

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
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
    int write_error;               // and for one that failed while written
    void setup(const kit::Scratch &d) const
    {
        kit::write_file(d / "in.866", "\x8F\xE0\xA8\xA2\xA5\xE2\r\n");
        kit::write_file(d / "in.txt", "Привет\n");
        kit::write_file(d / "orig.bin", "abc");
        kit::write_file(d / "mod.bin", "abd");
    }
};
void PrintTo(const Program &p, std::ostream *os) { *os << p.name; }

const Program programs[] = {{"txtconv", {"in.866", "out"}, 3, 6},
                            {"mktext", {"in.txt", "out"}, 5, 5},
                            {"mkpatch", {"orig.bin", "mod.bin", "out"}, 7, 7}};

std::vector<std::string> left_behind(const std::string &dir);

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

// NewFile invariant 4.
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
// executable) is refused, and kept (NewFile invariant 5).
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
                         ": Permission denied; name a folder you may write in; the output is replaced only when whole"),
              Bytes::npos)
        << r.err;
    EXPECT_EQ(kit::read_file(d / "out"), "old");
}

// A file size limit (ulimit -f) below the output: a write error, said
// with what to do, the old output kept and nothing left behind, never an
// end by SIGXFSZ without a word.
TEST_P(Outputs, AFileSizeLimitIsAWriteErrorThatKeepsTheOldOutput)
{
    const Program &p = GetParam();
    if (kit::foreign())
        GTEST_SKIP() << "a file size limit of the POSIX host";
    kit::Scratch d;
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "Привет\n";
    kit::write_file(d / "in.866", Bytes(4000, 'x'));
    kit::write_file(d / "in.txt", text);
    kit::write_file(d / "orig.bin", Bytes(4000, 'o'));
    kit::write_file(d / "mod.bin", Bytes(4000, 'm'));
    kit::write_file(d / "out", "old");
    std::vector<std::string> args{"-c", "ulimit -f 1; exec \"$@\"", "sh", kit::program(p.name)};
    args.insert(args.end(), p.args.begin(), p.args.end());
    kit::Run r = kit::run("/bin/sh", args, d.path);
    EXPECT_EQ(r.status, p.write_error) << r.err;
    EXPECT_NE(r.err.find("File too large (above this shell's file size limit, ulimit -f: raise it"), Bytes::npos)
        << r.err;
    EXPECT_NE(r.err.find(p.name == std::string("mktext") ? "nothing was written" : "kept"), Bytes::npos) << r.err;
    EXPECT_EQ(kit::read_file(d / "out"), "old");
    EXPECT_EQ(left_behind(d.path), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Programs, Outputs, testing::ValuesIn(programs), testing::PrintToStringParamName());

// PATCH and UNDO go in place together, and every output is found
// replaceable before a byte is written (NewFile invariant 5): PATCH, in
// a sticky folder and another user's, is refused by its name, and no
// file is left behind.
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
    EXPECT_NE(r.err.find("p.dat: cannot be written: belongs to another user"), Bytes::npos) << r.err;
    EXPECT_EQ(kit::read_file(d / "p.dat"), "old patch");
    for (const char *f : {"u.dat", "u.sum", "p.sum"})
        EXPECT_EQ(kit::read_file(d / f), std::string("old ") + f) << f;
    EXPECT_EQ(kit::names(d.path), (std::vector<std::string>{"in.866", "in.txt", "mod.bin", "orig.bin", "p.dat", "p.sum",
                                                            "u.dat", "u.sum"}));
}

// Regular files named .veqkit-* anywhere under dir: temporary files
// left behind (an attacker's links of that name are not ours).
std::vector<std::string> left_behind(const std::string &dir)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().rfind(".veqkit-", 0) == 0 && fs::is_regular_file(it->symlink_status()))
            found.push_back(it->path().string());
    return found;
}

// NewFile invariants 2 and 3: the superuser writes into a folder of
// another user, who meanwhile swaps the folder, the output and the
// temporary names for links into a folder of the superuser's own.
// Nothing there may change, and no temporary file may stay.
TEST(Outputs, AFolderOwnerSwappingNamesForLinksSendsNothingElsewhere)
{
    if (kit::foreign() || !kit::running_as_root())
        GTEST_SKIP() << "needs root on the POSIX host: another user's folder";
    kit::Scratch s;
    ASSERT_EQ(chmod(s.path.c_str(), 0755), 0);
    fs::create_directories(s / "secret");
    ASSERT_EQ(chmod((s / "secret").c_str(), 0700), 0);
    kit::write_file(s / "secret/out.dat", "root's");
    ASSERT_EQ(chmod((s / "secret/out.dat").c_str(), 0600), 0);
    fs::create_directories(s / "user/d");
    for (const char *f : {"user", "user/d"})
        ASSERT_EQ(chown((s / f).c_str(), nobody, nobody), 0);
    kit::write_file(s / "in.866", Bytes(200000, '\xA0'));
    const std::string d = s / "user/d", real = s / "user/d.real", secret = s / "secret";

    pid_t swapper = fork();
    if (swapper == 0) {
        if (setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(1);
        for (;;) {
            if (DIR *dir = opendir(d.c_str())) {
                while (const dirent *e = readdir(dir)) {
                    std::string name = d + "/" + e->d_name;
                    if (std::strncmp(e->d_name, ".veqkit-", 8) == 0 && unlink(name.c_str()) == 0)
                        (void)!symlink((secret + "/out.dat").c_str(), name.c_str());
                }
                closedir(dir);
            }
            (void)!symlink((secret + "/out.dat").c_str(), (d + "/out.dat").c_str());
            unlink((d + "/out.dat").c_str());
            if (rename(d.c_str(), real.c_str()) == 0) {
                (void)!symlink(secret.c_str(), d.c_str());
                unlink(d.c_str());
                rename(real.c_str(), d.c_str());
            }
        }
    }
    ASSERT_GT(swapper, 0);
    for (int i = 0; i < 150; ++i)
        kit::run(kit::program("txtconv"), {"in.866", "user/d/out.dat"}, s.path); // refused, or written in user/d

    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);

    EXPECT_EQ(kit::names(secret), std::vector<std::string>{"out.dat"});
    EXPECT_EQ(kit::read_file(secret + "/out.dat"), "root's");
    struct stat st;
    ASSERT_EQ(lstat((secret + "/out.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(left_behind(s / "user"), std::vector<std::string>{});
}

// NewFile invariant 3: another user's link in a world-writable sticky
// folder is not followed by the superuser, whoever owns what it points
// to; the file stays as it was.
TEST(Outputs, AnotherUsersLinkInASharedStickyFolderIsNotFollowed)
{
    if (kit::foreign() || !kit::running_as_root())
        GTEST_SKIP() << "needs root on the POSIX host: another user's link";
    for (uid_t owner : {uid_t{0}, nobody}) {
        SCOPED_TRACE("the file the link points to belongs to " + std::to_string(owner));
        kit::Scratch s;
        fs::create_directories(s / "shared");
        ASSERT_EQ(chmod((s / "shared").c_str(), 01777), 0);
        kit::write_file(s / "file", "kept");
        ASSERT_EQ(chown((s / "file").c_str(), owner, owner), 0);
        kit::write_file(s / "in.866", "\xA0\r\n");
        ASSERT_EQ(symlink((s / "file").c_str(), (s / "shared/out.dat").c_str()), 0);
        ASSERT_EQ(lchown((s / "shared/out.dat").c_str(), nobody, nobody), 0);
        kit::Run r = kit::run(kit::program("txtconv"), {"in.866", "shared/out.dat"}, s.path);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("shared/out.dat: a symbolic link of another user, which is not followed"), Bytes::npos)
            << r.err;
        EXPECT_EQ(kit::read_file(s / "file"), "kept");
        EXPECT_TRUE(fs::is_symlink(s / "shared/out.dat"));
        EXPECT_EQ(left_behind(s.path), std::vector<std::string>{});
    }
}

// One mkpatch run under strace, with the nth call named held for 0.2 s
// (and, with no_exchange, every renameat2 refused, so that the commit
// renames the old files aside instead of swapping them): the tracer's
// pid and the traced program's, which the tracer forked.
struct Traced {
    pid_t tracer = -1, traced = 0;
};
Traced trace_mkpatch(const std::string &dir, const std::string &call, int nth, bool no_exchange)
{
    Traced t;
    t.tracer = fork();
    if (t.tracer == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        std::string delay = "inject=" + call + ":delay_exit=200000:when=" + std::to_string(nth);
        std::string trace = "trace=renameat2,renameat," + call, prog = kit::program("mkpatch");
        std::vector<const char *> argv{"strace", "-qq", "-o", "/dev/null", "-e", trace.c_str(), "-e", delay.c_str()};
        if (no_exchange)
            argv.insert(argv.end(), {"-e", "inject=renameat2:error=EINVAL"});
        argv.insert(argv.end(), {prog.c_str(), "orig.bin", "mod.bin", "p.dat", "u.dat", nullptr});
        execv("/usr/bin/strace", const_cast<char *const *>(argv.data()));
        _exit(127);
    }
    for (int tries = 0; tries < 300 && t.traced == 0; ++tries) {
        usleep(5000);
        std::string children = "/proc/" + std::to_string(t.tracer) + "/task/" + std::to_string(t.tracer) + "/children";
        try {
            t.traced = std::atoi(kit::read_file(children).c_str());
        } catch (...) {
        }
    }
    return t;
}

// NewFile invariants 6 and 7: each system call of mkpatch's commit held
// in turn (strace's delay) while a signal arrives as kill(1) sends it,
// the program's own faults among them, with names swapped in one step or
// renamed aside: the kit ends all old or all new, with no file left
// behind. The runs of one call go side by side.
TEST(Outputs, MkpatchCommitUnderASignalEndsAllOldOrAllNew)
{
    if (kit::foreign() || !kit::exists("/usr/bin/strace"))
        GTEST_SKIP() << "needs strace on the POSIX host";
    const char *kit_files[] = {"p.dat", "u.dat", "p.sum", "u.sum"};
    const int signals[] = {SIGTERM, SIGUSR2, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
    struct Call {
        const char *name;
        int most; // of the commit's calls of that name
    };
    for (bool no_exchange : {false, true})
        for (Call call : {Call{"renameat2", 4}, Call{"renameat", 8}, Call{"fsync", 8}, Call{"unlinkat", 4}})
            for (int nth = 1; nth <= call.most; ++nth) {
                if (no_exchange == (std::string(call.name) == "renameat2"))
                    continue; // the one that the commit makes in this mode
                std::vector<std::unique_ptr<kit::Scratch>> dirs;
                std::vector<Traced> runs;
                for (int sig : signals) {
                    (void)sig;
                    auto d = std::make_unique<kit::Scratch>();
                    kit::write_file(*d / "orig.bin", Bytes(5000, 'o'));
                    kit::write_file(*d / "mod.bin", Bytes(2500, 'o') + Bytes(2500, 'm'));
                    for (const char *f : kit_files)
                        kit::write_file(*d / f, std::string("old ") + f);
                    runs.push_back(trace_mkpatch(d->path, call.name, nth, no_exchange));
                    dirs.push_back(std::move(d));
                }
                usleep(100000);
                for (std::size_t i = 0; i < runs.size(); ++i)
                    if (runs[i].traced > 0)
                        kill(runs[i].traced, signals[i]);
                for (std::size_t i = 0; i < runs.size(); ++i) {
                    SCOPED_TRACE(std::string(no_exchange ? "renamed aside, " : "swapped, ") + call.name + " number " +
                                 std::to_string(nth) + ", signal " + std::to_string(signals[i]));
                    waitpid(runs[i].tracer, nullptr, 0);
                    EXPECT_GT(runs[i].traced, 0);
                    int fresh = 0, lost = 0;
                    for (const char *f : kit_files) {
                        if (!kit::exists(*dirs[i] / f))
                            ++lost;
                        else
                            fresh += kit::read_file(*dirs[i] / f) != std::string("old ") + f;
                    }
                    EXPECT_EQ(lost, 0);
                    EXPECT_TRUE(fresh == 0 || fresh == 4) << fresh << " of 4 new";
                    EXPECT_EQ(left_behind(dirs[i]->path), std::vector<std::string>{});
                }
            }
}

// NewFile invariant 7: the two signals that the C library keeps for
// itself, which no handler can catch, wait while a temporary file exists
// and then end the program with nothing left behind.
TEST(Outputs, TheCLibrarysOwnSignalsLeaveNoTemporaryFile)
{
    if (kit::foreign() || !kit::exists("/usr/bin/strace"))
        GTEST_SKIP() << "needs strace on the POSIX host";
    for (int sig : {32, 33})
        for (const char *call : {"fsync", "renameat2"}) {
            SCOPED_TRACE(std::string(call) + ", signal " + std::to_string(sig));
            kit::Scratch d;
            kit::write_file(d / "orig.bin", Bytes(5000, 'o'));
            kit::write_file(d / "mod.bin", Bytes(2500, 'o') + Bytes(2500, 'm'));
            Traced t = trace_mkpatch(d.path, call, 1, false);
            usleep(100000);
            ASSERT_GT(t.traced, 0);
            kill(t.traced, sig);
            waitpid(t.tracer, nullptr, 0);
            EXPECT_EQ(left_behind(d.path), std::vector<std::string>{});
            int fresh = 0;
            for (const char *f : {"p.dat", "u.dat", "p.sum", "u.sum"})
                fresh += kit::exists(d / f);
            EXPECT_TRUE(fresh == 0 || fresh == 4) << fresh << " of 4 made";
        }
}

} // namespace
