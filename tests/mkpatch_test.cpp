// mkpatch: the patches it makes, proved by install itself, and its
// listing and checking of patch files.
#include "harness.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kit::block;
using kit::Bytes;

namespace {

// A fresh scratch folder for one test. The statuses expected of mkpatch below are 0 for success, 5
// for a damaged patch or check file, 6 for a refused request and 7 for a file that cannot be
// opened or written. With --check, 0 to 4 tell the state of the target instead.
struct Dir : kit::Scratch {
    // Runs in the scratch folder, so the tests pass bare file names and the messages they compare
    // hold the same bare names.
    kit::Run mkpatch(const std::vector<std::string> &args) const
    {
        return kit::run(kit::program("mkpatch"), args, path);
    }
    std::vector<std::string> names() const { return kit::names(path); }
};

// Applies a patch file to a copy of target the way a player would.
Bytes install_onto(const Bytes &target, const Bytes &patch)
{
    // Builds the whole kit that install is run on. The patch under test goes in as installa.dat
    // for tactical.exe; worldmap.exe gets an empty installb.dat, which holds no blocks. No check
    // file is put in, so the patch is judged by its blocks alone.
    kit::Scratch g;
    kit::write_file(g / "veq2exe/tactical.exe", target);
    kit::write_file(g / "veqexe/worldmap.exe", "w");
    kit::write_file(g / "installa.dat", patch);
    kit::write_file(g / "installb.dat", "");
    // The status is checked with EXPECT because an ASSERT returns without a value, which does not
    // compile in a function that returns Bytes. After a failure the target is still read and
    // handed back.
    kit::Run r = kit::run(kit::program("install"), {}, g.path);
    EXPECT_EQ(r.status, 0);
    return kit::read_file(g / "veq2exe/tactical.exe");
}

// Works on a copy, so the shared constants stay as they are. The length stays the same only while
// at + s.size() is within b: with(dots, 9, "YZ") changes bytes 9 and 10 of 16. Past the end of b
// the result would grow, and an at beyond its size throws.
Bytes with(Bytes b, std::size_t at, const Bytes &s)
{
    b.replace(at, s.size(), s);
    return b;
}

// Constants at namespace scope in one source file are initialised in the order they are written,
// so this must stay above orig16 and mod16, which are built from it.
const Bytes dots(16, '.');

// One row of the table: the two inputs and the exact patch bytes expected. The name becomes part
// of the test's name, so it must be unique in its table and hold only letters, digits and
// underscores.
struct MakeCase {
    const char *name;
    Bytes original, modified, patch;
};
// GoogleTest finds this by argument type. PrintToStringParamName builds the test names from what
// it prints, and failure messages show the name instead of the raw bytes.
void PrintTo(const MakeCase &c, std::ostream *os) { *os << c.name; }

class Make : public testing::TestWithParam<MakeCase> {};

// Each row is checked twice: byte for byte against the expected patch, and by letting install
// apply it. The first catches a patch that works but is larger than need be, the second an
// expected value that is itself wrong.
TEST_P(Make, SmallestPatchThatInstallTurnsIntoModified)
{
    const MakeCase &c = GetParam();
    Dir d;
    kit::write_file(d / "orig.bin", c.original);
    kit::write_file(d / "mod.bin", c.modified);
    // An undo patch is asked for only when the file keeps its size. A patch cannot shorten a file,
    // so mkpatch refuses the fourth argument for a longer modified file, and the run would end
    // with 6.
    bool grows = c.modified.size() > c.original.size();
    std::vector<std::string> args{"orig.bin", "mod.bin", "p.dat"};
    if (!grows)
        args.push_back("u.dat");
    kit::Run r = d.mkpatch(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Bytes patch = kit::read_file(d / "p.dat");
    EXPECT_EQ(patch, c.patch);
    EXPECT_EQ(install_onto(c.original, patch), c.modified);
    if (!grows) {
        EXPECT_EQ(install_onto(c.modified, kit::read_file(d / "u.dat")), c.original);
    }
}

// A block costs a 6-byte header plus its data, so unchanged bytes between two changes are worth
// carrying only when fewer than 6. Gap5: one block is 6 + 7 = 13 bytes, two are 7 + 7 = 14, so
// they join. Gap6: both ways cost 14, and the tie is expected to stay split. A block's length ends
// at 65535, so a run of 65536 from byte 10 leaves one byte for a second block at 10 + 65535 =
// 65545.
INSTANTIATE_TEST_SUITE_P(
    Table, Make,
    testing::Values(MakeCase{"Gap5IsJoined", dots, with(with(dots, 1, "X"), 7, "Y"), block(1, "X.....Y")},
                    MakeCase{"Gap6IsNotJoined", dots, with(with(dots, 1, "X"), 8, "Y"), block(1, "X") + block(8, "Y")},
                    MakeCase{"Gap7IsNotJoined", dots, with(with(dots, 1, "X"), 9, "Y"), block(1, "X") + block(9, "Y")},
                    MakeCase{"Run65536IsSplit", Bytes(70000, 0), with(Bytes(70000, 0), 10, Bytes(65536, 'x')),
                             block(10, Bytes(65535, 'x')) + block(65545, "x")},
                    MakeCase{"FirstAndLastByte", dots, with(with(dots, 0, "A"), 15, "Z"),
                             block(0, "A") + block(15, "Z")},
                    MakeCase{"Growth", "abc", "abcXY", block(3, "XY")},
                    MakeCase{"GrowthJoinsAcrossAGap", "abcdef", "aXcdefYZ", block(1, "XcdefYZ")},
                    MakeCase{"GrowthOfAnEmptyFile", "", "new", block(0, "new")}, MakeCase{"Identical", dots, dots, ""}),
    testing::PrintToStringParamName());

// Compares no patch bytes, only that install turns each file into the other. The generator has a
// fixed seed, so a failure comes back with the same data on the next run.
TEST(MakeRoundTrip, ScatteredEditsOverChunkBoundaries)
{
    std::mt19937 rng(7);
    Bytes orig(300000, 0);
    for (auto &c : orig)
        c = static_cast<char>(rng() % 4); // few values, so many edits leave bytes unchanged
    Bytes mod = orig;
    for (int i = 0; i < 3000; ++i) {
        // Every hundredth edit may be up to 70000 bytes long, more than one block can hold; the
        // others are 1 to 12 bytes. An edit that would run past the end is clipped by the loop
        // below, so the size never changes and the undo patch is allowed.
        std::size_t at = rng() % mod.size(), len = 1 + rng() % (i % 100 == 0 ? 70000 : 12);
        for (std::size_t k = at; k < std::min(mod.size(), at + len); ++k)
            mod[k] = static_cast<char>(rng() % 4);
    }
    Dir d;
    kit::write_file(d / "orig.bin", orig);
    kit::write_file(d / "mod.bin", mod);
    ASSERT_EQ(d.mkpatch({"orig.bin", "mod.bin", "p.dat", "u.dat"}).status, 0);
    EXPECT_EQ(install_onto(orig, kit::read_file(d / "p.dat")), mod);
    EXPECT_EQ(install_onto(mod, kit::read_file(d / "u.dat")), orig);
    // The 100000 added bytes are one changed run longer than 65535, so growth has to be split over
    // blocks too. No undo patch is asked for, as the file gets longer.
    kit::write_file(d / "longer.bin", mod + Bytes(100000, 'g'));
    ASSERT_EQ(d.mkpatch({"orig.bin", "longer.bin", "g.dat"}).status, 0);
    EXPECT_EQ(install_onto(orig, kit::read_file(d / "g.dat")), mod + Bytes(100000, 'g'));
}

// The changes are one byte at 1 and two at 9, with 7 unchanged bytes between them, so they stay
// two blocks: 2 * 6 + 3 = 15 bytes. Identical inputs still succeed and still write an empty patch
// and its check file.
TEST(MakeSummary, CountsBlocksDataAndSize)
{
    Dir d;
    kit::write_file(d / "orig.bin", dots);
    kit::write_file(d / "mod.bin", with(with(dots, 1, "X"), 9, "YZ"));
    kit::Run r = d.mkpatch({"orig.bin", "mod.bin", "p.dat"});
    EXPECT_EQ(r.out, "p.dat: 2 blocks, 3 data bytes, patch size 15 bytes\np.dat: check file p.sum\n");
    kit::write_file(d / "same.bin", dots);
    r = d.mkpatch({"orig.bin", "same.bin", "e.dat"});
    EXPECT_EQ(r.out, "e.dat: the files are identical; the patch file is empty\ne.dat: check file e.sum\n");
    EXPECT_EQ(kit::read_file(d / "e.dat"), "");
}

// The check files: the sizes, zlib CRC-32s and BLAKE2b-256 digests of
// the patch and of the executable before and after it (the digests as
// Python's hashlib.blake2b(digest_size=32) gives them); the undo
// patch's the other way round.
TEST(Make, WritesACheckFileBesideEachPatch)
{
    Dir d;
    kit::write_file(d / "orig.bin", "abc");
    kit::write_file(d / "mod.bin", "abd");
    // The check file's name is the patch's with its extension replaced by .sum, or with .sum added
    // where there is none, as for uninsta. The patch changes only byte 2, hence 6 + 1 = 7 bytes.
    kit::Run r = d.mkpatch({"orig.bin", "mod.bin", "installa.dat", "uninsta"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "installa.dat: 1 blocks, 1 data bytes, patch size 7 bytes; undo patch uninsta\n"
                     "installa.dat: check files installa.sum and uninsta.sum\n");
    // Each digest is used in both check files. What is before for the patch is after for the undo
    // patch, so the two lines must swap between installa.sum and uninsta.sum.
    const std::string abc = "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319";
    const std::string abd = "d63a93ea9b4bd91fe0b20e6d87a26042d2fe45eec5e4934ec6915a1bdb0c9afa";
    EXPECT_EQ(kit::read_file(d / "installa.sum"),
              "veqkit-check 2\npatch 7 41ee0121 03507a16c8157b7ebc11930152199cedb734d8d96b99304f476a14bd7eb7874b\n"
              "before 3 352441c2 " +
                  abc + "\nafter 3 ab40d461 " + abd + "\n");
    EXPECT_EQ(kit::read_file(d / "uninsta.sum"),
              "veqkit-check 2\npatch 7 df8a9482 10034acce60091c9f72f8ecd01779c373e870a00d67c9d2c846a4d89d3e703a3\n"
              "before 3 ab40d461 " +
                  abd + "\nafter 3 352441c2 " + abc + "\n");

    // A check file's name that is a patch's or an input's is refused.
    kit::write_file(d / "p.sum", "keep");
    r = d.mkpatch({"orig.bin", "mod.bin", "p.sum"});
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.err, "mkpatch: p.sum: a patch file cannot end in .sum, the name of its check file\n");
    // Here the clash is indirect: the patch orig.dat is no input, but its check file would be
    // orig.sum, which is. The message therefore names orig.sum, and orig.dat must not have been
    // written by then.
    kit::write_file(d / "orig.sum", "abc");
    r = d.mkpatch({"orig.sum", "mod.bin", "orig.dat"});
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.err, "mkpatch: orig.sum: is an input file; it would be overwritten\n");
    EXPECT_EQ(kit::read_file(d / "p.sum"), "keep");
    EXPECT_FALSE(kit::exists(d / "orig.dat"));
}

// The args are the whole command line, run in a folder that already holds orig.bin, mod.bin and
// p.dat. The err text is compared in full.
struct Refusal {
    const char *name;
    Bytes original, modified;
    std::vector<std::string> args;
    const char *err;
};
void PrintTo(const Refusal &c, std::ostream *os) { *os << c.name; }

class Refuses : public testing::TestWithParam<Refusal> {};

TEST_P(Refuses, WithAMessageAndNothingWritten)
{
    const Refusal &c = GetParam();
    Dir d;
    kit::write_file(d / "orig.bin", c.original);
    kit::write_file(d / "mod.bin", c.modified);
    kit::write_file(d / "p.dat", "old patch");
    // The snapshot is taken after the old p.dat is in place, so a run that opened or replaced its
    // output before refusing would show up as a difference.
    auto before = kit::snapshot(d.path);
    kit::Run r = d.mkpatch(c.args);
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(kit::snapshot(d.path), before) << "no file changed, no temporary file left";
}

// The size cases report the length of the shorter file: 70000 in ModifiedShorter, and byte 3 in
// UndoForGrowth, although abXd already differs at byte 2. In the last case x.p and x.u are
// different files, but both would give x.sum, and one check file would overwrite the other.
INSTANTIATE_TEST_SUITE_P(
    Table, Refuses,
    testing::Values(
        Refusal{"ModifiedShorter",
                Bytes(100000, 'a'),
                Bytes(70000, 'b'),
                {"orig.bin", "mod.bin", "p.dat"},
                "mkpatch: mod.bin: shorter than orig.bin (ends at byte 70000); a patch can only overwrite and "
                "lengthen\n"},
        Refusal{"UndoForGrowth",
                "abc",
                "abXd",
                {"orig.bin", "mod.bin", "p.dat", "u.dat"},
                "mkpatch: mod.bin: longer than orig.bin (from byte 3); an undo patch cannot shorten it back\n"},
        Refusal{"PatchIsTheOriginal",
                "abc",
                "abd",
                {"orig.bin", "mod.bin", "orig.bin"},
                "mkpatch: orig.bin: is an input file; it would be overwritten\n"},
        Refusal{"UndoIsTheModified",
                "abc",
                "abd",
                {"orig.bin", "mod.bin", "p.dat", "./mod.bin"},
                "mkpatch: ./mod.bin: is an input file; it would be overwritten\n"},
        Refusal{"UndoIsThePatch",
                "abc",
                "abd",
                {"orig.bin", "mod.bin", "p.dat", "p.dat"},
                "mkpatch: p.dat: is the same file as p.dat\n"},
        // Neither exists yet: the same file once the folder is resolved.
        Refusal{"UndoNamesThePatchAnotherWay",
                "abc",
                "abd",
                {"orig.bin", "mod.bin", "n.dat", "./n.dat"},
                "mkpatch: ./n.dat: is the same file as n.dat\n"},
        // Two patch files that differ only in their extension.
        Refusal{"BothPatchesWouldGetOneCheckFile",
                "abc",
                "abd",
                {"orig.bin", "mod.bin", "x.p", "x.u"},
                "mkpatch: x.u: would get the same check file as x.p, x.sum; give the two patch files names that "
                "differ before the extension\n"}),
    testing::PrintToStringParamName());

// The output does not exist yet, so the two names cannot be compared as existing files; their
// folders have to be resolved first. The folder sub is real, so sub/../n.dat leads back to n.dat.
// The final list shows that neither run left anything behind.
TEST(MakeRefuses, OutputsThatAreOneFileThroughTheirFolders)
{
    Dir d;
    kit::write_file(d / "orig.bin", "abc");
    kit::write_file(d / "mod.bin", "abd");
    fs::create_directory(d / "sub");
    kit::Run r = d.mkpatch({"orig.bin", "mod.bin", "n.dat", "sub/../n.dat"});
    EXPECT_EQ(r.status, 6) << r.err;
    r = d.mkpatch({"orig.bin", "mod.bin", "n.dat", d / "n.dat"});
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_EQ(d.names(), (std::vector<std::string>{"mod.bin", "orig.bin", "sub"}));
}

// Unlike the refusals, this is a failure to write, hence status 7. Both outputs must be known to
// be writable before either is replaced, or a new undo patch would stand beside a patch that was
// never made.
TEST(MakeFails, WithoutReplacingEitherOutput)
{
    // PATCH names a folder: the run fails, and the undo patch that could
    // have been written is not replaced either.
    Dir d;
    kit::write_file(d / "orig.bin", "abc");
    kit::write_file(d / "mod.bin", "abd");
    fs::create_directory(d / "patches");
    kit::write_file(d / "u.dat", "old undo");
    kit::Run r = d.mkpatch({"orig.bin", "mod.bin", "patches", "u.dat"});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.err, "mkpatch: patches: cannot be written: Is a directory\n");
    EXPECT_EQ(kit::read_file(d / "u.dat"), "old undo");
    EXPECT_EQ(d.names(), (std::vector<std::string>{"mod.bin", "orig.bin", "patches", "u.dat"}));
}

// With the usual limit of 255 bytes for a name, 250 leaves room for .sum (254). A temporary name
// made by adding .veqkit- to the full name would be 258 and fail.
TEST(Make, AcceptsTheLongestNameTheSystemDoes)
{
    Dir d;
    kit::write_file(d / "orig.bin", "abc");
    kit::write_file(d / "mod.bin", "abd");
    std::string name(250, 'p');
    kit::Run r = d.mkpatch({"orig.bin", "mod.bin", name, std::string(250, 'u')});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kit::read_file(d / name), block(2, "d"));
}

TEST(Make, WritesDevicesInPlaceAndFollowsSymbolicLinks)
{
    if (kit::foreign())
        GTEST_SKIP() << "devices and symbolic links of the POSIX host";
    Dir d;
    kit::write_file(d / "orig.bin", "abc");
    kit::write_file(d / "mod.bin", "abd");
    // An output that is a device has to be opened and written. Putting a finished temporary file
    // in its place would turn /dev/null into a regular file, which the next check looks for.
    kit::Run r = d.mkpatch({"orig.bin", "mod.bin", "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    r = d.mkpatch({"orig.bin", "mod.bin", "/dev/stdout"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the first 7 bytes are compared, the size of this one-byte patch, because standard
    // output may carry other text after it.
    EXPECT_EQ(r.out.substr(0, 7), block(2, "d"));

    // A FIFO with a reader gets the patch; with none, the open fails at
    // once rather than waiting.
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
    // Opening a FIFO for reading normally waits for a writer, and mkpatch has not been started
    // yet, so without O_NONBLOCK the test would hang here. The open reader also keeps the 7 bytes
    // in the pipe after mkpatch has ended.
    int reader = open((d / "fifo").c_str(), O_RDONLY | O_NONBLOCK); // a reader from now on
    ASSERT_GE(reader, 0);
    r = d.mkpatch({"orig.bin", "mod.bin", "fifo"});
    EXPECT_EQ(r.status, 0) << r.err;
    char got[16];
    ssize_t n = read(reader, got, sizeof got);
    // From here on the FIFO has no reader, which is what the second run needs: its open must fail
    // with status 7. Left open, the reader would let that run succeed.
    close(reader);
    // A failed read gives -1, which as a size would be huge; it is taken as no bytes, so the
    // comparison fails cleanly.
    EXPECT_EQ(Bytes(got, n > 0 ? static_cast<std::size_t>(n) : 0), block(2, "d"));
    r = d.mkpatch({"orig.bin", "mod.bin", "fifo"});
    EXPECT_EQ(r.status, 7);
    EXPECT_TRUE(fs::is_fifo(d / "fifo"));

    kit::write_file(d / "kit/installa.dat", "old");
    // A relative link is resolved from the folder it stands in, so this leads to the file written
    // just above. The run must change that file and leave the link a link.
    fs::create_symlink("kit/installa.dat", d / "p.dat");
    EXPECT_EQ(d.mkpatch({"orig.bin", "mod.bin", "p.dat"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(d / "p.dat"));
    EXPECT_EQ(kit::read_file(d / "kit/installa.dat"), block(2, "d"));
    EXPECT_EQ(kit::snapshot(d / "kit").size(), 1u) << "no temporary file left beside it";
}

// SIGXFSZ is not among them: a file size limit is a write error.
TEST(Make, StoppedBySignalsLeavesNoTemporaryFile)
{
    if (kit::foreign())
        GTEST_SKIP() << "POSIX signals and FIFOs";
    // The default action of each of these signals ends the process, so the same result is expected
    // for all of them. Each gets a new folder, so leftovers of one cannot hide or cause a failure
    // of another.
    for (int sig :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2}) {
        Dir d;
        kit::write_file(d / "orig.bin", Bytes(1 << 20, 'o'));
        // As a FIFO, the modified file has no end until its writer closes it, so mkpatch can be
        // caught in the middle of its work. A regular file might be read to the end before the
        // signal arrives.
        ASSERT_EQ(mkfifo((d / "mod.bin").c_str(), 0644), 0);
        kit::write_file(d / "p.dat", "old patch");
        int status = kit::run_and_signal(kit::program("mkpatch"), {"orig.bin", "mod.bin", "p.dat", "u.dat"}, d.path,
                                         "mod.bin", Bytes(300000, 'm'), sig, ".veqkit-");
        EXPECT_EQ(status, -1) << "killed by signal " << sig;
        EXPECT_EQ(kit::read_file(d / "p.dat"), "old patch");
        // The list has no u.dat: an undo patch that did not exist before must not appear half
        // made, just as the old p.dat must stay.
        EXPECT_EQ(d.names(), (std::vector<std::string>{"mod.bin", "orig.bin", "p.dat"})) << sig;
    }
}

// A block's offset is a signed 32-bit number, so the last byte it can reach is 2147483647. The
// change is at 2^31 + 8 = 2147483656, inside a file 16 bytes longer than 2^31.
TEST(MakeRefuses, ChangesBeyondA32BitOffset)
{
    Dir d;
    const std::uintmax_t size = (1ull << 31) + 16; // sparse: no disk space is used
    kit::write_file(d / "orig.bin", "");
    fs::resize_file(d / "orig.bin", size);
    fs::copy_file(d / "orig.bin", d / "mod.bin");
    // The mode r+b changes the file where it is; w would empty it first and lose the size. The
    // fclose must come before mkpatch runs, as the byte may still be in the buffer until then.
    std::FILE *f = std::fopen((d / "mod.bin").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, (1ll << 31) + 8, SEEK_SET), 0);
    std::fputc('!', f);
    std::fclose(f);
    kit::Run r = d.mkpatch({"orig.bin", "mod.bin", "p.dat"});
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.err, "mkpatch: mod.bin: a change at byte 2147483656 lies beyond the reach of a 32-bit offset\n");
    EXPECT_FALSE(kit::exists(d / "p.dat"));
}

// Neither input exists, and the message names the first. Status 7 marks a file that could not be
// opened, and the folder must still be empty.
TEST(MakeRefuses, MissingInput)
{
    Dir d;
    kit::Run r = d.mkpatch({"none.bin", "mod.bin", "p.dat"});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.err, "mkpatch: none.bin: cannot open: No such file or directory\n");
    EXPECT_TRUE(d.names().empty());
}

struct ListCase {
    const char *name;
    Bytes patch;
    int status;
    const char *out, *err;
};
void PrintTo(const ListCase &c, std::ostream *os) { *os << c.name; }

class List : public testing::TestWithParam<ListCase> {};

// No check file is beside p.dat here, so the output has no line about one. Each case states both
// streams in full, since a warning can come with status 0.
TEST_P(List, ShowsBlocksAndDamageAsInstallJudgesIt)
{
    const ListCase &c = GetParam();
    Dir d;
    kit::write_file(d / "p.dat", c.patch);
    kit::Run r = d.mkpatch({"--list", "p.dat"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
}

// Positions follow from the 6-byte header: the first block of Sound takes 6 + 3 bytes, so the
// second starts at 9. In CutShort the second starts at 7, its header ends at 13 and only 2 of its
// 65535 data bytes follow, hence the end at 15. A damaged block is still listed before the error,
// but the total line is left out.
INSTANTIATE_TEST_SUITE_P(
    Table, List,
    testing::Values(ListCase{"Sound", block(528, "ABC") + block(0, "", 0), 0,
                             "block 1 at byte 0: offset 0x00000210 (528), len 3\n"
                             "block 2 at byte 9: offset 0x00000000 (0), len 0\n"
                             "p.dat: 2 blocks, 3 data bytes\n",
                             ""},
                    ListCase{"Empty", "", 0, "p.dat: 0 blocks, 0 data bytes\n", ""},
                    ListCase{"TailIsIgnored", block(1, "A") + "xyz", 0,
                             "block 1 at byte 0: offset 0x00000001 (1), len 1\np.dat: 1 blocks, 1 data bytes\n",
                             "mkpatch: p.dat: 3 byte(s) at byte 7 are too few for a block and are ignored\n"},
                    ListCase{
                        "CutShort", block(1, "A") + block(65535, "xy", 0xFFFF), 5,
                        "block 1 at byte 0: offset 0x00000001 (1), len 1\n"
                        "block 2 at byte 7: offset 0x0000FFFF (65535), len 65535\n",
                        "mkpatch: p.dat: block 2 at byte 7: data cut short: len 65535, the file ends at byte 15\n"},
                    ListCase{"NegativeOffset", block(-2, "A"), 5, "block 1 at byte 0: offset 0xFFFFFFFE (-2), len 1\n",
                             "mkpatch: p.dat: block 1 at byte 0: negative offset -2\n"}),
    testing::PrintToStringParamName());

// A patch file cut between blocks passes the format, never its check file.
TEST(List, ComparesThePatchWithItsCheckFile)
{
    Dir d;
    kit::write_file(d / "orig.bin", dots);
    kit::write_file(d / "mod.bin", with(with(dots, 1, "X"), 9, "YZ"));
    ASSERT_EQ(d.mkpatch({"orig.bin", "mod.bin", "p.dat"}).status, 0);
    kit::Run r = d.mkpatch({"--list", "p.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.out.find("p.dat: matches its check file p.sum; for an executable of 16 bytes, 16 bytes after the patch\n"),
        Bytes::npos)
        << r.out;
    // The first 7 bytes are exactly the first block, "X" at byte 1, so what is left is a
    // well-formed patch. Only the size and digest made for the full 15 bytes give it away.
    kit::write_file(d / "p.dat", kit::read_file(d / "p.dat").substr(0, 7));
    r = d.mkpatch({"--list", "p.dat"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "mkpatch: p.dat: does not match its check file p.sum (7 bytes, made with 15): cut short, or "
                     "another patch file; install refuses it\n");
    kit::write_file(d / "p.sum", "veqkit-check 9\n");
    r = d.mkpatch({"--list", "p.dat"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "mkpatch: p.sum: is not a check file (veqkit-check 1); install refuses the kit\n");
    // A check file that is there but cannot be opened is no missing one.
    if (kit::foreign())
        return;
    for (const char *mode : {"--list", "--check"}) {
        // Removes the file on the first pass and the link on the second; creating a link over an
        // existing name would throw.
        fs::remove(d / "p.sum");
        // The link leads nowhere, so opening it fails with the same error as a missing file.
        // Taking that for no check file would quietly drop the comparison; the name exists, so it
        // has to be status 7.
        fs::create_symlink("gone.sum", d / "p.sum");
        std::vector<std::string> args{mode, "p.dat"};
        if (std::string(mode) == "--check")
            args.push_back("orig.bin");
        r = d.mkpatch(args);
        EXPECT_EQ(r.status, 7) << mode;
        EXPECT_EQ(r.err, "mkpatch: p.sum: cannot open: No such file or directory\n") << mode;
    }
}

// Each target is judged twice: status and out are the verdict from the blocks alone,
// status_by_sums and by_sums the one with the check file present. With with_undo set, the undo
// patch is passed as well, which lets mkpatch tell the original bytes from unknown ones.
struct CheckCase {
    const char *name;
    Bytes target;
    bool with_undo;
    int status;
    const char *out;
    int status_by_sums; // with the check file beside the patch: one verdict
    std::string by_sums;
};
void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.name; }

class Check : public testing::TestWithParam<CheckCase> {};

// Two blocks: "X" at 1 and "YZ" at 9.
const Bytes orig16 = dots;
const Bytes mod16 = with(with(dots, 1, "X"), 9, "YZ");

// The run with the check file must come first, because p.sum is then deleted for good. Both runs
// use the same arguments, so a difference between the verdicts comes from that file alone.
TEST_P(Check, TellsWhatTheTargetHolds)
{
    const CheckCase &c = GetParam();
    Dir d;
    kit::write_file(d / "orig.bin", orig16);
    kit::write_file(d / "mod.bin", mod16);
    ASSERT_EQ(d.mkpatch({"orig.bin", "mod.bin", "p.dat", "u.dat"}).status, 0);
    kit::write_file(d / "game.exe", c.target);
    std::vector<std::string> args{"--check", "p.dat", "game.exe"};
    if (c.with_undo)
        args.push_back("u.dat");
    kit::Run r = d.mkpatch(args);
    EXPECT_EQ(r.status, c.status_by_sums);
    EXPECT_EQ(r.out, c.by_sums);
    EXPECT_EQ(r.err, "");
    // Without it, the blocks alone.
    fs::remove(d / "p.sum");
    r = d.mkpatch(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
}

// These lines follow the verdict of the blocks. The same unpatched target is "not applied" (2)
// without the undo patch and "original" (3) with it, since only the undo patch holds the old
// bytes.
const std::string after = "game.exe: the version after the patch, by its check file p.sum\n";
const std::string before = "game.exe: the version before the patch, by its check file p.sum\n";
// Expected when the size is right but the digest is neither of the two recorded. With mod16
// changed at byte 14, outside both blocks, the blocks alone say applied with status 0, while the
// check file makes it 4.
const std::string neither =
    "game.exe: unknown version by its check file p.sum: the size it was made for, other bytes\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Check, testing::Values(
    CheckCase{"Applied", mod16, false, 0, "game.exe: applied\n", 0, "game.exe: applied\n" + after},
    CheckCase{"AppliedWithUndo", mod16, true, 0, "game.exe: applied\n", 0, "game.exe: applied\n" + after},
    // What a stopped run leaves, which install finishes: one line, one status.
    CheckCase{"PartlyApplied", with(dots, 1, "X"), false, 1, "game.exe: partly applied: 1 of 2 blocks\n", 1,
              "game.exe: partly applied: 1 of 2 blocks, as a run stopped part way leaves it; install finishes it\n"},
    CheckCase{"PartlyWithUndo", with(dots, 1, "X"), true, 1, "game.exe: partly applied: 1 of 2 blocks\n", 1,
              "game.exe: partly applied: 1 of 2 blocks, as a run stopped part way leaves it; install finishes it\n"},
    CheckCase{"NotApplied", orig16, false, 2, "game.exe: not applied\n", 2, "game.exe: not applied\n" + before},
    CheckCase{"TargetTooShort", "..", false, 2, "game.exe: not applied\n", 4,
              "game.exe: unknown version by its check file p.sum: 2 bytes, made for 16\n"},
    CheckCase{"Original", orig16, true, 3, "game.exe: original\n", 3, "game.exe: original\n" + before},
    // Bytes outside every block tell another version that the blocks alone cannot.
    CheckCase{"OtherVersionWithTheBlocksApplied", with(mod16, 14, "!"), false, 0, "game.exe: applied\n", 4, neither},
    CheckCase{"UnknownVersion", with(dots, 9, "??"), true, 4, "game.exe: unknown version\n", 4, "game.exe: unknown version\n"}),
    testing::PrintToStringParamName());
// clang-format on

TEST(List, APipeInOnePass)
{
    // Input from a pipe cannot be rewound, so the listing has to come out of a single forward
    // read. The block bytes are given to the run as its standard input.
    if (kit::foreign())
        GTEST_SKIP() << "/dev/stdin is a POSIX host's name";
    Dir d;
    kit::Run r = kit::run(kit::program("mkpatch"), {"--list", "/dev/stdin"}, d.path, block(3, "abc"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "block 1 at byte 0: offset 0x00000003 (3), len 3\n/dev/stdin: 1 blocks, 3 data bytes\n");
    EXPECT_EQ(r.err, "");
}

// A hand-made patch whose later block writes over part of an earlier one:
// each byte is judged by the last block that writes it.
TEST(Check, OverlappingBlocksAreJudgedByTheLastWriter)
{
    Dir d;
    // Applied in order, the blocks leave abZY: the second puts XY at 2 and 3, then the third puts
    // Z over the X. The first block is thus judged by bytes 0 and 1, the second by byte 3 and the
    // third by byte 2.
    Bytes p = block(0, "abcd") + block(2, "XY") + block(2, "Z");
    kit::write_file(d / "p.dat", p);
    kit::write_file(d / "game.exe", dots);
    EXPECT_EQ(d.mkpatch({"--check", "p.dat", "game.exe"}).out, "game.exe: not applied\n");
    kit::write_file(d / "game.exe", install_onto(dots, p));
    kit::Run r = d.mkpatch({"--check", "p.dat", "game.exe"});
    EXPECT_EQ(r.out, "game.exe: applied\n");
    EXPECT_EQ(r.status, 0);
    // With abZd the first and third blocks hold, but byte 3 is d and not the Y of the second,
    // hence 2 of 3. Comparing whole blocks would count the first and second as missing even in a
    // fully patched file.
    kit::write_file(d / "game.exe", with(dots, 0, "abZd"));
    EXPECT_EQ(d.mkpatch({"--check", "p.dat", "game.exe"}).out, "game.exe: partly applied: 2 of 3 blocks\n");
}

TEST(CheckRefuses, DamagedPatchAndForeignUndo)
{
    Dir d;
    kit::write_file(d / "game.exe", dots);
    // The header claims 2 data bytes and only one follows, so the file ends at byte 6 + 1 = 7.
    kit::write_file(d / "bad.dat", block(0, "A", 2));
    kit::Run r = d.mkpatch({"--check", "bad.dat", "game.exe"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "mkpatch: bad.dat: block 1 at byte 0: data cut short: len 2, the file ends at byte 7\n");

    kit::write_file(d / "p.dat", block(0, "A"));
    // An undo patch must cover the same places as the patch. This one is sound in itself but
    // starts at byte 1 instead of 0, so the pair is refused with 6 and not reported as damage with
    // 5.
    kit::write_file(d / "u.dat", block(1, "."));
    r = d.mkpatch({"--check", "p.dat", "game.exe", "u.dat"});
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.err, "mkpatch: u.dat: its blocks are not those of p.dat\n");
}

// Only regular files, as install: an endless device is never read for ever.
TEST(Check, RefusesATargetOrUndoPatchThatIsNoRegularFile)
{
    if (kit::foreign())
        GTEST_SKIP() << "devices of the POSIX host";
    Dir d;
    kit::write_file(d / "p.dat", block(0, "A"));
    kit::Run r = d.mkpatch({"--check", "p.dat", "/dev/zero"});
    EXPECT_EQ(r.status, 7);
    // Finding the text at position 0 with rfind tests for a prefix. The reason after it is left
    // open, so the test does not depend on its wording.
    EXPECT_EQ(r.err.rfind("mkpatch: /dev/zero: cannot open: ", 0), 0u) << r.err;
    // This target matches the block, so nothing but the undo patch can cause the failure that
    // follows.
    kit::write_file(d / "t.exe", "A");
    r = d.mkpatch({"--check", "p.dat", "t.exe", "/dev/zero"});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.err.rfind("mkpatch: /dev/zero: cannot open: ", 0), 0u) << r.err;
}

} // namespace
