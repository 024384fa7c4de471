// install and uninstall built with the team's key take only kits that
// it signed (invariant P6, patchrun/patchrun.h): the programs of the
// build, with a throwaway key of the test's own put in place of the
// stand-in they carry, natively and under Wine; and mkpatch --sign and
// --keygen as the team uses them.
#include "game_kit.h"
#include "harness.h"
#include "install.h"
#include "memfile.h"
#include "minisign.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;
using kit::Bytes;

namespace {

// A throwaway key pair.
struct Key {
    std::string secret_file;
    sig::PublicKey pub;
    Key() { EXPECT_TRUE(sig::keygen("", secret_file, pub)); }
    std::string line() const { return sig::public_key_line(pub); }
    std::string id() const { return sig::id_text(pub.id); }
};

// The game and its kit, signed by team, and install and uninstall
// carrying team's key in place of the stand-in.
struct TeamKit : kit::GameKit {
    Key team;
    TeamKit()
    {
        for (const char *program : {"install_keyed", "uninstall_keyed"}) {
            Bytes exe = kit::read_file(kit::program(program));
            const std::string stand_in = KIT_STAND_IN_KEY;
            std::size_t at = exe.find(stand_in);
            EXPECT_NE(at, Bytes::npos) << program << " carries the stand-in key";
            for (; at != Bytes::npos; at = exe.find(stand_in, at))
                exe.replace(at, stand_in.size(), team.line());
            const std::string path = g / (program + exe_suffix());
            kit::write_file(path, exe);
            fs::permissions(path, fs::perms::owner_all);
        }
        sign(team);
    }
    static std::string exe_suffix()
    {
        const char *s = std::getenv("KIT_EXE_SUFFIX");
        return s ? s : "";
    }
    // mkpatch --sign KEY over the kit's four check files.
    void sign(const Key &key) const
    {
        kit::write_file(g / "team.key", key.secret_file);
        kit::Run r =
            kit::run(kit::program("mkpatch"),
                     {"--sign", "team.key", "installa.sum", "installb.sum", "uninsta.sum", "uninstb.sum"}, g.path);
        EXPECT_EQ(r.status, 0) << r.err;
        fs::remove(g / "team.key");
    }
    kit::Run run(const std::string &program) const
    {
        return kit::run(g / (program + "_keyed" + exe_suffix()), {}, g.path);
    }
};

struct KeyCase {
    const char *name;
    void (*spoil)(TeamKit &k); // what is wrong with the kit
    int status;
    const char *said; // on standard error, in code page 866 (UTF-8 here)
};

void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

class TeamKey : public testing::TestWithParam<KeyCase> {};

// Each program, and --check, on each kit: signed by the team's key, run
// and finished; anything else refused with nothing written (P6, P1).
TEST_P(TeamKey, TakesOnlyKitsItSigned)
{
    const KeyCase &c = GetParam();
    for (const char *program : {"install", "uninstall"}) {
        SCOPED_TRACE(program);
        TeamKit k;
        if (std::string(program) == "uninstall") {
            kit::write_file(k.g / "veq2exe/tactical.exe", k.t1);
            kit::write_file(k.g / "veqexe/worldmap.exe", k.w1);
        }
        c.spoil(k);
        const Bytes t = kit::read_file(k.g / "veq2exe/tactical.exe"), w = kit::read_file(k.g / "veqexe/worldmap.exe");
        kit::Run check =
            kit::run(k.g / (std::string(program) + "_keyed" + TeamKit::exe_suffix()), {"--check"}, k.g.path);
        kit::Run r = k.run(program);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(check.status, c.status) << check.out << check.err;
        std::string said = kit::cp866(c.said);
        const std::size_t key_at = said.find("KEY");
        if (key_at != std::string::npos)
            said.replace(key_at, 3, k.team.id());
        EXPECT_NE(r.err.find(said), Bytes::npos) << r.err;
        EXPECT_NE(check.err.find(said), Bytes::npos) << check.err;
        if (c.status == 0) {
            const bool undo = std::string(program) == "uninstall";
            EXPECT_EQ(kit::read_file(k.g / "veq2exe/tactical.exe"), undo ? k.t0 : k.t1);
            EXPECT_EQ(kit::read_file(k.g / "veqexe/worldmap.exe"), undo ? k.w0 : k.w1);
            continue;
        }
        EXPECT_EQ(r.out.find("OK"), Bytes::npos) << r.out;
        if (c.status == 11) {
            const Bytes not_team =
                kit::words("not_team", {std::string(program) == "install" ? "installa.sum" : "uninsta.sum"});
            EXPECT_NE(r.out.find(not_team), Bytes::npos) << r.out;
        }
        EXPECT_EQ(kit::read_file(k.g / "veq2exe/tactical.exe"), t) << "nothing written";
        EXPECT_EQ(kit::read_file(k.g / "veqexe/worldmap.exe"), w) << "nothing written";
    }
}

void remove_signatures(TeamKit &k)
{
    for (const char *s : {"installa", "installb", "uninsta", "uninstb"})
        fs::remove(k.g / (std::string(s) + ".sum.minisig"));
}

void as_signed(TeamKit &) {}

void signed_by_another_key(TeamKit &k)
{
    Key other;
    k.sign(other);
}

void no_check_files(TeamKit &k)
{
    remove_signatures(k);
    for (const char *s : {"installa.sum", "installb.sum", "uninsta.sum", "uninstb.sum"})
        fs::remove(k.g / s);
}

// Another maker's patch files and check files, with the team's
// signatures of this kit beside them.
void another_makers_kit(TeamKit &k)
{
    Bytes evil = k.t0;
    evil.replace(3, 7, "Evil co");
    kit::write_file(k.g / "src/evil", evil);
    kit::Run r = kit::run(kit::program("mkpatch"), {"src/t0", "src/evil", "installa.dat", "uninsta.dat"}, k.g.path);
    EXPECT_EQ(r.status, 0) << r.err;
}

void damaged_signatures(TeamKit &k)
{
    for (const char *s : {"installa", "uninsta"})
        kit::write_file(k.g / (std::string(s) + ".sum.minisig"), "untrusted comment: x\nnot base64\n");
}

// Signed check files do not make a forged patch pass: the digest still
// refuses it.
void forged_patches(TeamKit &k)
{
    for (const char *p : {"installa.dat", "uninsta.dat"})
        kit::write_file(k.g / p, kit::forged_patch(kit::read_file(k.g / p)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TeamKey,
    testing::Values(
        KeyCase{"SignedByTheTeam", as_signed, 0, "набор подписан ключом команды русификации: ID KEY: timestamp:"},
        KeyCase{"Unsigned", remove_signatures, 11, "рядом нет его подписи"},
        KeyCase{"SignedByAnotherKey", signed_by_another_key, 11, "подписан другим ключом"},
        KeyCase{"NoCheckFilesAtAll", no_check_files, 11, "в наборе нет файлов"},
        KeyCase{"AnotherMakersKitWithTheTeamsSignatures", another_makers_kit, 11, "но не сходится"},
        KeyCase{"ADamagedSignature", damaged_signatures, 11, "это не файл подписи"},
        KeyCase{"AForgedPatchWithSignedCheckFiles", forged_patches, 3, "цифровой отпечаток (BLAKE2b) другой"}),
    testing::PrintToStringParamName());

// The programs built without a key behave as before, signatures or none.
TEST(TeamKey, ProgramsWithoutAKeyIgnoreSignatures)
{
    TeamKit k;
    remove_signatures(k);
    kit::Run r = kit::run(kit::program("install"), {}, k.g.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(kit::read_file(k.g / "veq2exe/tactical.exe"), k.t1);
}

// install's run, in process, with the check files of an older kit built
// in and the team's key.
int run_older(const TeamKit &k, const std::string (&older)[2], Bytes &err, std::string &signer)
{
    const char *texts[2] = {older[0].c_str(), older[1].c_str()};
    const std::string key = k.team.line();
    kit::MemFile o, e;
    std::FILE *con = kit::mem_open(o, "wb"), *why = kit::mem_open(e, "wb");
    const fs::path here = fs::current_path();
    fs::current_path(k.g.path);
    int status = install_main(1, nullptr, con, why, {texts, key.c_str(), &signer});
    fs::current_path(here);
    std::fclose(con);
    std::fclose(why);
    err = e.data;
    return status;
}

// A program that carries an older kit's checks and the team's key takes
// a later kit that the team signed, and still checks every file against
// it; an unsigned one only where it is the program's own.
TEST(TeamKey, ASignedUpdateWorksWithAnOlderProgram)
{
    Bytes err;
    std::string signer;
    {
        TeamKit k;
        const std::string older[2] = {kit::read_file(k.g / "installa.sum"), kit::read_file(k.g / "installb.sum")};
        // The update: other words in tactical.exe, signed by the team.
        Bytes t2 = k.t0;
        t2.replace(21, 16, "ALIEN SHIPS HERE");
        kit::write_file(k.g / "src/t2", t2);
        EXPECT_EQ(
            kit::run(kit::program("mkpatch"), {"src/t0", "src/t2", "installa.dat", "uninsta.dat"}, k.g.path).status, 0);
        k.sign(k.team);
        EXPECT_EQ(run_older(k, older, err, signer), 0) << err;
        EXPECT_EQ(signer.rfind("ID " + k.team.id() + ": timestamp:", 0), 0u) << signer;
        EXPECT_EQ(kit::read_file(k.g / "veq2exe/tactical.exe"), t2);
        // Unsigned, the same update is refused, where a program without
        // the key calls it a mix-up of kits.
        kit::write_file(k.g / "veq2exe/tactical.exe", k.t0);
        fs::remove(k.g / "installa.sum.minisig");
        EXPECT_EQ(run_older(k, older, err, signer), 11) << err;
        EXPECT_EQ(kit::read_file(k.g / "veq2exe/tactical.exe"), k.t0);
        // Signed, but a patch that is not the one signed for.
        k.sign(k.team);
        kit::write_file(k.g / "installa.dat", kit::read_file(k.g / "installa.dat") + "x");
        EXPECT_EQ(run_older(k, older, err, signer), 3) << err;
        EXPECT_EQ(kit::read_file(k.g / "veq2exe/tactical.exe"), k.t0);
    }
    {
        // Check files that say what the program's own say need no
        // signature, and none are needed where the program has its own.
        TeamKit k;
        const std::string older[2] = {kit::read_file(k.g / "installa.sum"), kit::read_file(k.g / "installb.sum")};
        fs::remove(k.g / "installa.sum.minisig");
        fs::remove(k.g / "installb.sum");
        EXPECT_EQ(run_older(k, older, err, signer), 0) << err;
        EXPECT_EQ(signer, "") << "nothing signed was taken";
        EXPECT_EQ(kit::read_file(k.g / "veq2exe/tactical.exe"), k.t1);
    }
}

} // namespace
