// Fault injection: a representative run of each program, with its file
// I/O made to fail at each call in turn (every read, write, seek and
// close that reaches the system; a flush is its writes). Every such run
// must fail, say so naming the right file, and lose nothing.
#include "checkfile.h"
#include "console.h"
#include "harness.h"
#include "install.h"
#include "memfile.h"
#include "mkpatch.h"
#include "mktext.h"
#include "seam.h"
#include "txtconv.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;
using kit::block;
using kit::Bytes;

namespace {

// Streams that forward to the real one until the call numbered fail_at;
// stopping, every call from there on fails and that one, a write, writes
// half its bytes: the file as a run killed at that moment leaves it.
struct Faults {
    struct Stream {
        std::FILE *real;
        std::string name;
    };
    static inline int calls = 0, fail_at = 0;
    static inline bool stopping = false;
    static inline std::string failed;  // name of the file whose call failed
    static inline int first_write = 0; // the number of the first call that writes a .exe
    static inline std::map<std::FILE *, Stream *> open;
    static inline std::vector<std::string> names; // of the streams opened, in order

    static bool fails(Stream *s, const char *what = "")
    {
        if (std::getenv("KIT_TRACE_FAULTS"))
            std::fprintf(stderr, "call %d: %s %s\n", calls + 1, what, s->name.c_str());
        ++calls;
        if (calls != fail_at && !(stopping && fail_at > 0 && calls > fail_at))
            return false;
        if (calls == fail_at)
            failed = s->name;
        errno = EIO;
        return true;
    }

    static std::FILE *wrap(std::FILE *real, const std::string &name, const char *mode)
    {
        std::setvbuf(real, nullptr, _IONBF, 0); // one call of ours, one of the system's
        auto *stream = new Stream{real, name};
        names.push_back(name);
        cookie_io_functions_t io{};
        io.read = [](void *c, char *buf, std::size_t n) -> ssize_t {
            auto *s = static_cast<Stream *>(c);
            if (fails(s, "read"))
                return -1;
            std::size_t k = std::fread(buf, 1, n, s->real);
            return k == 0 && std::ferror(s->real) ? -1 : static_cast<ssize_t>(k);
        };
        io.write = [](void *c, const char *buf, std::size_t n) -> ssize_t {
            auto *s = static_cast<Stream *>(c);
            if (first_write == 0 && s->name.ends_with(".exe"))
                first_write = calls + 1;
            if (fails(s, "write")) {
                if (stopping && calls == fail_at)
                    std::fwrite(buf, 1, n / 2, s->real);
                return 0; // a cookie's failed write, as fopencookie asks: -1 would count as written
            }
            return static_cast<ssize_t>(std::fwrite(buf, 1, n, s->real));
        };
        io.seek = [](void *c, off64_t *off, int whence) -> int {
            auto *s = static_cast<Stream *>(c);
            if (fails(s, "seek") || fseeko(s->real, *off, whence) != 0)
                return -1;
            *off = ftello(s->real);
            return 0;
        };
        io.close = [](void *c) -> int {
            auto *s = static_cast<Stream *>(c);
            bool bad = fails(s, "close");
            bad |= std::fclose(s->real) != 0;
            for (auto it = open.begin(); it != open.end(); ++it)
                if (it->second == s) {
                    open.erase(it);
                    break;
                }
            delete s;
            return bad ? -1 : 0;
        };
        std::FILE *f = fopencookie(stream, mode, io);
        open[f] = stream;
        return f;
    }

    static int call(std::FILE *f, const char *what)
    {
        auto it = open.find(f);
        return it != open.end() && fails(it->second, what) ? -1 : 0;
    }

    static std::FILE *real(std::FILE *f)
    {
        auto it = open.find(f);
        return it == open.end() ? f : it->second->real;
    }
};

plat::Seam seam{Faults::wrap, Faults::real, Faults::call};

// Runs body in dir with the call numbered fail_at failing (0: none);
// returns how many calls the run made.
int with_faults(const std::string &dir, int fail_at, const std::function<void()> &body, bool stopping = false)
{
    Faults::stopping = stopping;
    Faults::calls = 0;
    Faults::fail_at = fail_at;
    Faults::failed.clear();
    Faults::first_write = 0;
    Faults::names.clear();
    std::string here = fs::current_path().string();
    fs::current_path(dir);
    plat::seam = &seam;
    body();
    plat::seam = nullptr;
    fs::current_path(here);
    return Faults::calls;
}

// What a program printed on a stream of its own.
struct Captured {
    kit::MemFile mem;
    std::FILE *f = kit::mem_open(mem, "wb");
    Bytes text()
    {
        std::fflush(f);
        return mem.data;
    }
    ~Captured() { std::fclose(f); }
};

bool contains(const Bytes &hay, const Bytes &needle) { return hay.find(needle) != Bytes::npos; }

patch::Sum sum_of(const Bytes &b)
{
    patch::Sum s;
    patch::add(s, reinterpret_cast<const unsigned char *>(b.data()), b.size());
    return s;
}

// An executable before and after its patch file.
struct Pair {
    Bytes before, patch, after;
};

// A game folder with both executables and both patch files, and with
// their check files when checked.
void lay_game(kit::Scratch &g, bool checked, const Pair &a, const Pair &b)
{
    kit::write_file(g / "veq2exe/tactical.exe", a.before);
    kit::write_file(g / "veqexe/worldmap.exe", b.before);
    kit::write_file(g / "installa.dat", a.patch);
    kit::write_file(g / "installb.dat", b.patch);
    if (checked) {
        kit::write_file(g / "installa.sum", patch::format({sum_of(a.patch), sum_of(a.before), sum_of(a.after)}));
        kit::write_file(g / "installb.sum", patch::format({sum_of(b.patch), sum_of(b.before), sum_of(b.after)}));
    }
}

// With check files beside the patch files, or without them.
class InstallFaults : public testing::TestWithParam<bool> {};

void stopped_runs_are_finished(bool checked, std::int32_t ff);

// Every read, write, seek, sync and close failing in turn: the run fails
// and says which file, never "OK" (patch run invariant P4), every byte
// is old or new (P2), and before the first write nothing is (P1).
TEST_P(InstallFaults, FailsSafelyAtEveryCall)
{
    const bool checked = GetParam();
    const Bytes t0(300, 't'), w0(200, 'w');
    const Bytes pa = block(10, "AAAA") + block(290, Bytes(20, 'B')) + block(0, "C");
    const Bytes pb = block(150, "DD") + block(5, "E");
    Bytes t1 = t0, w1 = w0;
    t1.replace(10, 4, "AAAA");
    t1.resize(310);
    t1.replace(290, 20, Bytes(20, 'B'));
    t1[0] = 'C';
    w1.replace(150, 2, "DD");
    w1[5] = 'E';
    const Bytes success = kit::hex("0A 4F 4B 2E");

    auto game = [&](kit::Scratch &g) { lay_game(g, checked, {t0, pa, t1}, {w0, pb, w1}); };
    // Each byte is the original's or the patch's; nothing else is written.
    auto only_patched = [](const Bytes &now, const Bytes &before, const Bytes &after) {
        if (now.size() != before.size() && now.size() != after.size())
            return false;
        for (std::size_t i = 0; i < now.size(); ++i) {
            char was = i < before.size() ? before[i] : '\0';
            if (now[i] != was && now[i] != after[i])
                return false;
        }
        return true;
    };
    const std::map<std::string, Bytes> shown = {{"veq2exe/tactical.exe", "veq2exe\\tactical.exe"},
                                                {"veqexe/worldmap.exe", "veqexe\\worldmap.exe"},
                                                {"installa.dat", "installa.dat"},
                                                {"installb.dat", "installb.dat"},
                                                {"installa.sum", "installa.sum"},
                                                {"installb.sum", "installb.sum"}};

    int calls = 0, first_write = 0;
    {
        kit::Scratch g;
        game(g);
        Captured con;
        int status = -1;
        calls = with_faults(g.path, 0, [&] { status = install_run(con.f); });
        first_write = Faults::first_write;
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(contains(con.text(), success));
        ASSERT_EQ(kit::read_file(g / "veq2exe/tactical.exe"), t1);
        ASSERT_EQ(kit::read_file(g / "veqexe/worldmap.exe"), w1);
    }
    ASSERT_GT(calls, 10);
    for (int k = 1; k <= calls; ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k));
        kit::Scratch g;
        game(g);
        Captured con;
        int status = 0;
        with_faults(g.path, k, [&] { status = install_run(con.f); });
        Bytes out = con.text();
        EXPECT_NE(status, 0);
        EXPECT_FALSE(contains(out, success));
        ASSERT_EQ(shown.count(Faults::failed), 1u) << Faults::failed;
        EXPECT_TRUE(contains(out, shown.at(Faults::failed))) << Faults::failed;
        EXPECT_TRUE(only_patched(kit::read_file(g / "veq2exe/tactical.exe"), t0, t1));
        EXPECT_TRUE(only_patched(kit::read_file(g / "veqexe/worldmap.exe"), w0, w1));
        if (checked && k < first_write) { // every check comes before the first write
            EXPECT_EQ(kit::read_file(g / "veq2exe/tactical.exe"), t0);
            EXPECT_EQ(kit::read_file(g / "veqexe/worldmap.exe"), w0);
        }
    }
}

// Order invariant O2 through the whole run: installa.dat, of blocks in no
// order, overwritten with zeros by another program at the loop's first
// read of it, after the study and every check. The run stops before its
// first write, and says the file changed and what to do.
struct Overwriter {
    static inline std::FILE *patch = nullptr;
    static inline std::string path;
    static inline bool done = false;
    static std::FILE *wrap(std::FILE *real, const std::string &name, const char *)
    {
        if (name.ends_with("installa.dat"))
            patch = real;
        return real;
    }
    static std::FILE *real(std::FILE *f) { return f; }
    static int call(std::FILE *f, const char *)
    {
        if (f == patch && !done) {
            done = true;
            kit::write_file(path, Bytes(kit::read_file(path).size(), '\0')); // in place, as another program writes
        }
        return 0;
    }
};

TEST(InstallChanged, APatchFileChangedDuringTheRunStopsBeforeTheFirstWrite)
{
    Bytes pa;
    for (int i = 0; i < 200; ++i)
        pa += block((i * 37) % 200 * 3, "xy");
    kit::Scratch g;
    lay_game(g, false, {Bytes(700, 't'), pa, {}}, {Bytes(10, 'w'), block(0, "W"), {}});
    plat::Seam changer{Overwriter::wrap, Overwriter::real, Overwriter::call};
    Overwriter::path = g / "installa.dat";
    Overwriter::done = false;
    Captured con, err;
    std::string here = fs::current_path().string();
    fs::current_path(g.path);
    plat::seam = &changer;
    int status = install_run(con.f, err.f);
    plat::seam = nullptr;
    fs::current_path(here);
    EXPECT_TRUE(Overwriter::done);
    EXPECT_EQ(status, 4);
    // In the locale's UTF-8, or as code page 866 where no terminal is told.
    auto said = [](const Bytes &text, const Bytes &utf8) {
        return contains(text, utf8) || contains(text, kit::cp866(utf8));
    };
    EXPECT_TRUE(said(con.text(), "Ошибка чтения файла installa.dat")) << con.text();
    EXPECT_TRUE(said(err.text(), "install: installa.dat: файл изменила другая программа, пока шла работа;"
                                 " дождитесь её конца и запустите install ещё раз"))
        << err.text();
    EXPECT_EQ(kit::read_file(g / "veq2exe/tactical.exe"), Bytes(700, 't'));
    EXPECT_EQ(kit::read_file(g / "veqexe/worldmap.exe"), Bytes(10, 'w'));
}

INSTANTIATE_TEST_SUITE_P(Kits, InstallFaults, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "Checked" : "Unchecked"; });

// A run stopped at any call, even inside a write, is finished exactly by
// the next run: blocks in many windows, in no order, across a window's
// edge and past the end; over each other and apart (applied by offset,
// the later block winning: Order invariant O1). Patch run invariant P3.
TEST_P(InstallFaults, ARunStoppedAtAnyCallIsFinishedByTheNext)
{
    for (const std::int32_t ff : {70050, 70150})
        stopped_runs_are_finished(GetParam(), ff);
}

void stopped_runs_are_finished(bool checked, std::int32_t ff)
{
    SCOPED_TRACE(ff == 70050 ? "blocks over each other" : "blocks apart");
    Bytes t0(200000, 't');
    for (std::size_t i = 0; i < t0.size(); ++i)
        t0[i] = static_cast<char>('a' + i * 7 % 26);
    const Bytes w0(200, 'w');
    const Bytes pa = block(150000, Bytes(40, 'A')) + block(10, "BB") + block(70000, Bytes(100, 'C')) +
                     block(65530, Bytes(20, 'D')) + block(199990, Bytes(30, 'E')) + block(ff, "FF") + block(9, "G");
    const Bytes pb = block(150, "HH");
    Bytes t1 = t0, w1 = w0;
    for (std::size_t at = 0; at < pa.size();) { // as the byte loop writes it
        auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(pa[at + i])); };
        std::size_t off = byte(0) | byte(1) << 8 | byte(2) << 16, len = byte(4);
        if (t1.size() < off + len)
            t1.resize(off + len);
        t1.replace(off, len, pa.substr(at + 6, len));
        at += 6 + len;
    }
    w1.replace(150, 2, "HH");
    auto game = [&](kit::Scratch &g) { lay_game(g, checked, {t0, pa, t1}, {w0, pb, w1}); };
    int calls = 0;
    {
        kit::Scratch g;
        game(g);
        Captured con;
        calls = with_faults(g.path, 0, [&] { install_run(con.f); });
        ASSERT_EQ(kit::read_file(g / "veq2exe/tactical.exe"), t1);
    }
    for (int k = 1; k <= calls; ++k) {
        SCOPED_TRACE("stopped at call " + std::to_string(k));
        kit::Scratch g;
        game(g);
        Captured first, next;
        auto first_run = [&] { install_run(first.f); };
        with_faults(g.path, k, first_run, true);
        int status = -1;
        with_faults(g.path, 0, [&] { status = install_run(next.f); });
        EXPECT_EQ(status, 0) << next.text();
        EXPECT_EQ(kit::read_file(g / "veq2exe/tactical.exe"), t1);
        EXPECT_EQ(kit::read_file(g / "veqexe/worldmap.exe"), w1);
    }
}

// Whether a failed run's messages on out and err name the file.
using Names = std::function<bool(const Bytes &out, const Bytes &err, const std::string &file)>;

// The team tools' way: "PROG: FILE: ..." on standard error, nothing else.
Names on_err(const std::string &prog)
{
    return [prog](const Bytes &out, const Bytes &err, const std::string &file) {
        return out.empty() && contains(err, prog + ": " + file + ": ");
    };
}

// A run of a team tool in-process, in a folder that setup fills: first
// with no fault (it must succeed, and ok must hold), then once for each
// call it made, that call failing: each such run must fail, name the
// file (a temporary file by the output it was to become), and leave the
// folder as setup made it, with no temporary file (NewFile invariant 1).
using Tool = int (*)(int, char **, std::FILE *, std::FILE *);
void fails_safely_at_every_call(Tool tool, std::vector<std::string> words,
                                const std::function<void(kit::Scratch &)> &setup,
                                const std::function<void(kit::Scratch &)> &ok,
                                const std::function<std::string(int nth_temporary)> &output, const Names &names)
{
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    auto argc = static_cast<int>(argv.size());
    auto named = [&](const std::string &name) {
        if (name.find("/.veqkit-") == std::string::npos)
            return name;
        int nth = 0;
        for (const auto &n : Faults::names) {
            if (n == name)
                break;
            if (n.find("/.veqkit-") != std::string::npos)
                ++nth;
        }
        return output(nth);
    };
    int calls = 0;
    {
        kit::Scratch d;
        setup(d);
        Captured out, err;
        int status = -1;
        calls = with_faults(d.path, 0, [&] { status = tool(argc, argv.data(), out.f, err.f); });
        ASSERT_EQ(status, 0) << err.text();
        ok(d);
    }
    ASSERT_GT(calls, 4);
    for (int k = 1; k <= calls; ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k));
        kit::Scratch d, before;
        setup(d);
        setup(before);
        Captured out, err;
        int status = 0;
        with_faults(d.path, k, [&] { status = tool(argc, argv.data(), out.f, err.f); });
        EXPECT_NE(status, 0);
        EXPECT_TRUE(names(out.text(), err.text(), named(Faults::failed))) << out.text() << err.text();
        EXPECT_EQ(kit::snapshot(d.path), kit::snapshot(before.path)) << "nothing changed, no temporary file left";
    }
}

TEST(FaultInjection, MkpatchFailsSafelyAtEveryCall)
{
    Bytes orig(200000, 'o'), mod = orig;
    for (std::size_t i = 0; i < mod.size(); i += 997)
        mod[i] = 'm';
    auto output_named = [](int nth) {
        return std::array{"p.dat", "u.dat", "p.sum", "u.sum"}.at(static_cast<std::size_t>(nth));
    };
    fails_safely_at_every_call(
        mkpatch_run, {"mkpatch", "orig.bin", "mod.bin", "p.dat", "u.dat"},
        [&](kit::Scratch &d) {
            kit::write_file(d / "orig.bin", orig);
            kit::write_file(d / "mod.bin", mod);
            kit::write_file(d / "p.dat", "old patch");
        },
        [](kit::Scratch &d) { ASSERT_NE(kit::read_file(d / "p.dat"), "old patch"); }, output_named, on_err("mkpatch"));
}

TEST(FaultInjection, MktextFailsSafelyAtEveryCall)
{
    std::string text = "\xEF\xBB\xBF";
    for (int i = 0; i < 3000; ++i)
        text += "«Привет», — сказал он… [\n]_\r\n"; // enough for several buffers
    fails_safely_at_every_call(
        mktext_run, {"mktext", "in.txt", "out.dat"},
        [&](kit::Scratch &d) {
            kit::write_file(d / "in.txt", text);
            kit::write_file(d / "out.dat", "old");
        },
        [](kit::Scratch &d) { ASSERT_NE(kit::read_file(d / "out.dat"), "old"); }, [](int) { return "out.dat"; },
        on_err("mktext"));
}

TEST(FaultInjection, TxtconvFailsSafelyAtEveryCall)
{
    Bytes text;
    for (int i = 0; i < 3000; ++i)
        text += "\x8F\xE0\xA8\xA2\xA5\xE2 [\r\n]_\r\n"; // enough for several buffers
    fails_safely_at_every_call(
        txtconv_run, {"txtconv", "in.txt", "out.dat"},
        [&](kit::Scratch &d) {
            kit::write_file(d / "in.txt", text);
            kit::write_file(d / "out.dat", "old");
        },
        [](kit::Scratch &d) { ASSERT_NE(kit::read_file(d / "out.dat"), "old"); }, [](int) { return "out.dat"; },
        [](const Bytes &out, const Bytes &, const std::string &file) {
            return contains(out, " the file " + file + "\n");
        });
}

// Invariant B1: an output long enough to go to the disk while it is made
// (plat::write_behind) ends as the disk took it. Where the disk refused a
// flush behind, the run fails, says which output, and keeps the old one;
// where it took them, the run ends with the whole text in place.
struct Behind {
    static inline int asked = 0;
    static inline bool refuse = false;
    static std::FILE *same(std::FILE *f) { return f; }
    static std::FILE *wrap(std::FILE *f, const std::string &, const char *) { return f; }
    static int call(std::FILE *, const char *what)
    {
        if (std::string(what) != "flush behind")
            return 0;
        ++asked;
        errno = EIO;
        return refuse ? -1 : 0;
    }
};

struct BehindCase {
    const char *name;
    Tool tool;
    Bytes text;        // in.txt, whose output passes write_behind_step
    std::size_t bytes; // in out.dat when it is converted
    int refused;       // the status when the disk refuses
    bool (*said)(const Bytes &out, const Bytes &err);
};

Bytes repeated(const std::string &line, std::size_t times)
{
    Bytes b;
    b.reserve(line.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        b += line;
    return b;
}

bool txtconv_said(const Bytes &out, const Bytes &) { return contains(out, "\nCan't write the file out.dat\n"); }
bool mktext_said(const Bytes &out, const Bytes &err) { return out.empty() && contains(err, "mktext: out.dat: "); }

TEST(FaultInjection, AFlushBehindThatTheDiskRefusedFailsTheRun)
{
    constexpr std::size_t lines = (plat::write_behind_step / 12) * 3 / 2; // 12 bytes a line: 1.5 steps
    const BehindCase cases[] = {
        {"txtconv", txtconv_run, repeated("\x8F\xE0\xA8\xA2\xA5\xE2 \xAC\xA8\xE0 [\r\n", lines), lines * 12,
         txtconv_write_error, txtconv_said},
        {"mktext", mktext_run, repeated("Привет мир [\n", lines), lines * 12, mktext_write_error, mktext_said},
    };
    plat::Seam behind_seam{Behind::wrap, Behind::same, Behind::call};
    for (const BehindCase &c : cases)
        for (bool refuse : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (refuse ? ", the disk refusing" : ""));
            kit::Scratch d;
            kit::write_file(d / "in.txt", c.text);
            kit::write_file(d / "out.dat", "old");
            std::string words[] = {c.name, "in.txt", "out.dat"};
            char *argv[] = {words[0].data(), words[1].data(), words[2].data()};
            Captured out, err;
            Behind::asked = 0;
            Behind::refuse = refuse;
            std::string here = fs::current_path().string();
            fs::current_path(d.path);
            plat::seam = &behind_seam;
            int status = c.tool(3, argv, out.f, err.f);
            plat::seam = nullptr;
            fs::current_path(here);
            EXPECT_GE(Behind::asked, 1);
            if (refuse) {
                EXPECT_EQ(status, c.refused);
                EXPECT_TRUE(c.said(out.text(), err.text())) << out.text() << err.text();
                EXPECT_EQ(kit::read_file(d / "out.dat"), "old");
            } else {
                EXPECT_EQ(status, 0) << err.text();
                EXPECT_EQ(kit::read_file(d / "out.dat").size(), c.bytes);
            }
            EXPECT_EQ(kit::names(d.path), (std::vector<std::string>{"in.txt", "out.dat"})) << "no temporary file left";
        }
}

} // namespace
