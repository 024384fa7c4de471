// Signatures in minisign's format (invariant S2, signature/minisign.h):
// what verifies and what does not, the secret key files, mkpatch
// --keygen and --sign, and the same files read and written by the
// system's minisign(1).
#include "harness.h"
#include "minisign.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sodium.h>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;
using kit::Bytes;

namespace {

// Makes throwaway minisign keys, signs short texts and checks what the signature library and
// mkpatch accept or refuse. The library tests share one method: take a good signature or key file,
// change one thing in its text, and expect a given verdict. The mkpatch tests run the program in a
// scratch folder and compare exit status, messages and a snapshot of the folder, so that a refusal
// which still wrote something fails. The last test exchanges files with the system's minisign, and
// is skipped where that is not installed.
struct Pair {
    std::string secret_file;
    sig::PublicKey pub;
    // Opened by the constructor for an empty password alone. With a password it stays as it was
    // constructed, and a test that wants to sign must open secret_file itself.
    sig::SecretKey sk;
    explicit Pair(const std::string &password = "")
    {
        EXPECT_TRUE(sig::keygen(password, secret_file, pub));
        if (password.empty()) {
            EXPECT_EQ(sig::parse_secret_key(secret_file, "", sk), sig::KeyRead::ok);
        }
    }
};

// libsodium's length macro counts the terminating NUL, which bin2base64 writes and pop_back takes
// off again. For the 74 bytes of a signature line the buffer is 101 long and the text 100.
std::string base64(const std::string &bytes)
{
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// Lines count from 0, so in a signature 1 is the file's signature, 2 the trusted comment and 3 the
// signature over both. A last line without a newline works, since substr cuts the huge count to
// what is there. Asking for a line past the end wraps round: npos + 1 is 0, the start of the text.
std::string line(const std::string &text, int n)
{
    std::size_t at = 0;
    for (int i = 0; i < n; ++i)
        at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) - at);
}

// Finds the line as line() does and replaces it up to its newline, which stays. The new text may
// be of another length; text itself is not touched.
std::string with_line(const std::string &text, int n, const std::string &l)
{
    std::size_t at = 0;
    for (int i = 0; i < n; ++i)
        at = text.find('\n', at) + 1;
    std::string t = text;
    t.replace(at, t.find('\n', at) - at, l);
    return t;
}

struct VerifyCase {
    const char *name;
    // A plain function pointer, so the lambdas given here cannot capture. Whatever a case needs
    // beyond the good signature has to come from other or from a global such as msg.
    std::string (*change)(const std::string &signature, const Pair &other);
    const char *message; // what is verified against it
    sig::Verdict verdict;
};

void PrintTo(const VerifyCase &c, std::ostream *os) { *os << c.name; }

class Verify : public testing::TestWithParam<VerifyCase> {};

TEST_P(Verify, GoodOnlyForTheKeysOwnSignatureOfTheFile)
{
    const VerifyCase &c = GetParam();
    // Made anew for each case, so no case depends on another. The second pair serves the cases
    // that sign with a key other than the one verified against.
    Pair key, other;
    const std::string signature = sig::sign(key.sk, "veqkit-check 2\n", "timestamp:1\tfile:installa.sum\thashed");
    sig::Signed info;
    EXPECT_EQ(sig::verify(key.pub, c.message, c.change(signature, other), info), c.verdict);
    // The trusted comment may be shown to a user as vouched for, so it must come out empty on
    // every verdict but good, even where the signature text holds a readable one.
    if (c.verdict == sig::Verdict::good)
        EXPECT_EQ(info.trusted_comment, "timestamp:1\tfile:installa.sum\thashed");
    else
        EXPECT_EQ(info.trusted_comment, "");
}

// The signature's bytes, decoded, changed by f, and encoded again.
template <typename F> std::string in_signature(const std::string &s, int n, F f)
{
    // The base64 text is longer than what it decodes to, so its size is room enough; len then
    // gives the true size to cut to, 100 characters becoming 74 bytes.
    std::string b64 = line(s, n), bytes(b64.size(), '\0');
    std::size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char *>(bytes.data()), bytes.size(), b64.c_str(), b64.size(), nullptr,
                      &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
    bytes.resize(len);
    f(bytes);
    return with_line(s, n, base64(bytes));
}

// Must stay the same text as the one signed in the Verify test above, or the cases that expect
// good would fail.
const char *const msg = "veqkit-check 2\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Verify,
    testing::Values(
        VerifyCase{"AsMade", [](const std::string &s, const Pair &) { return s; }, msg, sig::Verdict::good},
        VerifyCase{"WithCrLfAndABlankLine",
                   [](const std::string &s, const Pair &) {
                       // Each newline becomes CR LF, and one empty line follows at the end, as an
                       // editor or a mail program may leave the file. The signed bytes are inside
                       // the base64 and do not change.
                       std::string crlf;
                       for (char c : s)
                           crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                       return crlf + "\r\n";
                   },
                   msg, sig::Verdict::good},
        VerifyCase{"AnotherFile", [](const std::string &s, const Pair &) { return s; }, "veqkit-check 1\n",
                   sig::Verdict::bad_signature},
        VerifyCase{"TheTrustedCommentChanged",
                   [](const std::string &s, const Pair &) {
                       return with_line(s, 2, "trusted comment: timestamp:2\tfile:installa.sum\thashed");
                   },
                   msg, sig::Verdict::bad_signature},
        VerifyCase{"OneBitOfTheSignature",
                   [](const std::string &s, const Pair &) {
                       // The decoded line is 2 bytes of algorithm, 8 of key id and 64 of
                       // signature, so byte 20 is byte 10 of the signature itself, and the id
                       // still matches.
                       return in_signature(s, 1, [](std::string &b) { b[20] = static_cast<char>(b[20] ^ 1); });
                   },
                   msg, sig::Verdict::bad_signature},
        VerifyCase{
            "SignedRawWhereItSaysHashed",
            [](const std::string &s, const Pair &) { return in_signature(s, 1, [](std::string &b) { b[1] = 'd'; }); },
            msg, sig::Verdict::bad_signature},
        VerifyCase{"AnotherKey",
                   [](const std::string &, const Pair &other) {
                       // Sound in itself, but its key id is not that of the key it is checked
                       // against, which gives other_key and not bad_signature.
                       return sig::sign(other.sk, msg, "timestamp:1\tfile:installa.sum\thashed");
                   },
                   msg, sig::Verdict::other_key},
        VerifyCase{"AnotherKeyUnderThisKeysId",
                   [](const std::string &s, const Pair &other) {
                       std::string o = sig::sign(other.sk, msg, "timestamp:1\tfile:installa.sum\thashed");
                       const std::string ours = line(s, 1);
                       // Bytes 2 to 9 are the key id. With this key's id copied in, the comparison
                       // of ids no longer tells the keys apart, and the signature alone has to
                       // refuse it.
                       return in_signature(o, 1, [&](std::string &b) {
                           std::string mine(ours.size(), '\0');
                           std::size_t len = 0;
                           sodium_base642bin(reinterpret_cast<unsigned char *>(mine.data()), mine.size(), ours.c_str(),
                                             ours.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
                           b.replace(2, 8, mine.substr(2, 8));
                       });
                   },
                   msg, sig::Verdict::bad_signature},
        VerifyCase{"BitsPastTheLastByte",
                   [](const std::string &s, const Pair &) {
                       // 64 bytes: "xy==" at its end, y's low four bits past the last byte.
                       const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
                       std::string l = line(s, 3);
                       // 64 bytes are 21 groups of three and one byte over, so 88 characters with
                       // y third from the end. Its four spare bits are 0 in a proper encoding, so
                       // y is A, Q, g or w, and flipping the lowest gives B, R, h or x. A lenient
                       // decoder would read the same 64 bytes from both; the text must be refused
                       // all the same.
                       l[l.size() - 3] = digits[digits.find(l[l.size() - 3]) ^ 1];
                       return with_line(s, 3, l);
                   },
                   msg, sig::Verdict::damaged},
        VerifyCase{"NoTrustedComment",
                   [](const std::string &s, const Pair &) { return s.substr(0, s.find("trusted comment:")); }, msg,
                   sig::Verdict::damaged},
        VerifyCase{
            "AnotherAlgorithm",
            [](const std::string &s, const Pair &) { return in_signature(s, 1, [](std::string &b) { b[0] = 'X'; }); },
            msg, sig::Verdict::damaged},
        VerifyCase{"NotASignature", [](const std::string &, const Pair &) { return std::string("hello\n"); }, msg,
                   sig::Verdict::damaged}),
    testing::PrintToStringParamName());

// minisign before 0.10 signed the file itself ("Ed"): still verified.
TEST(Verify, TheOlderKindSignsTheFileItself)
{
    Pair key;
    // Signs the bytes of m directly with Ed25519, without hashing the file first as the newer kind
    // does; sig::sign is not used here.
    auto sign = [&](const std::string &m) {
        std::string out(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(out.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(m.data()), m.size(), key.sk.key.data());
        return out;
    };
    const std::string raw = sign(msg);
    const std::string head = "Ed" + std::string(reinterpret_cast<const char *>(key.pub.id.data()), 8);
    // Four lines put together by hand: the second holds "Ed", the id and the signature, 2 + 8 + 64
    // bytes, and the last signs raw followed by the comment's text "c", without its "trusted
    // comment: " prefix.
    const std::string text =
        "untrusted comment: older\n" + base64(head + raw) + "\ntrusted comment: c\n" + base64(sign(raw + "c")) + "\n";
    sig::Signed info;
    EXPECT_EQ(sig::verify(key.pub, msg, text, info), sig::Verdict::good);
    EXPECT_EQ(sig::verify(key.pub, "other", text, info), sig::Verdict::bad_signature);
}

TEST(Keys, PublicKeysAsLineOrFileAndNothingElse)
{
    Pair key;
    sig::PublicKey k;
    EXPECT_TRUE(sig::parse_public_key(sig::public_key_line(key.pub), k));
    EXPECT_EQ(k.key, key.pub.key);
    EXPECT_TRUE(sig::parse_public_key(sig::public_key_file(key.pub), k));
    EXPECT_EQ(sig::id_text(k.id), sig::id_text(key.pub.id));
    EXPECT_FALSE(sig::parse_public_key("", k));
    // One character too many at the end must not be ignored.
    EXPECT_FALSE(sig::parse_public_key(sig::public_key_line(key.pub) + "A", k));
    EXPECT_FALSE(sig::parse_public_key("comment\n" + sig::public_key_line(key.pub), k)) << "not an untrusted comment";
    EXPECT_FALSE(sig::parse_public_key(line(key.secret_file, 1), k)) << "a secret key";
}

// A key not encrypted, as mkpatch and minisign -W make it (the latter
// with zeros for the check); a key changed is refused.
TEST(Keys, SecretKeysNotEncrypted)
{
    Pair key;
    EXPECT_FALSE(sig::encrypted(key.secret_file));
    // The check is the last 32 bytes of the decoded line. All zeros there mean that no check was
    // made, and the key is taken without one.
    const std::string zero_check = in_signature(key.secret_file, 1, [](std::string &b) {
        for (std::size_t i = b.size() - 32; i < b.size(); ++i)
            b[i] = 0;
    });
    sig::SecretKey k;
    EXPECT_EQ(sig::parse_secret_key(zero_check, "", k), sig::KeyRead::ok);
    EXPECT_EQ(k.key, key.sk.key);
    // In minisign's layout byte 60 lies in the key id, 100 in the key and 130 in the check. One
    // bit changed in any of the three must be noticed, the last because a check that is not all
    // zeros has to match.
    for (std::size_t at : {std::size_t{60}, std::size_t{100}, std::size_t{130}}) {
        const std::string changed = in_signature(key.secret_file, 1, [&](std::string &b) { b[at] ^= 4; });
        EXPECT_EQ(sig::parse_secret_key(changed, "", k), sig::KeyRead::damaged) << at;
    }
    EXPECT_EQ(sig::parse_secret_key(sig::public_key_file(key.pub), "", k), sig::KeyRead::damaged);
}

// With a password: scrypt at minisign's own limits (1 GiB), once.
TEST(Keys, SecretKeysEncryptedOpenWithTheirPasswordAlone)
{
    Pair key("correct horse");
    EXPECT_TRUE(sig::encrypted(key.secret_file));
    sig::SecretKey k;
    // An empty password is answered with needs_password, apart from wrong_password, so a caller
    // can tell when to ask for one.
    EXPECT_EQ(sig::parse_secret_key(key.secret_file, "", k), sig::KeyRead::needs_password);
    EXPECT_EQ(sig::parse_secret_key(key.secret_file, "correct horse", k), sig::KeyRead::ok);
    sig::Signed info;
    // Signing with the opened key and verifying with the public half shows that decryption gave
    // back the right key, not merely that it reported ok.
    EXPECT_EQ(sig::verify(key.pub, msg, sig::sign(k, msg, "c"), info), sig::Verdict::good);
    EXPECT_EQ(sig::parse_secret_key(key.secret_file, "Correct horse", k), sig::KeyRead::wrong_password);
}

kit::Run mkpatch(const kit::Scratch &g, const std::vector<std::string> &args)
{
    return kit::run(kit::program("mkpatch"), args, g.path);
}

// A check file of a patch of five bytes.
void made_kit(const kit::Scratch &g)
{
    kit::write_file(g / "a", "hello");
    kit::write_file(g / "b", "hellp");
    // Also leaves p.sum and u.sum, the check files that the signing tests work on.
    EXPECT_EQ(mkpatch(g, {"a", "b", "p.dat", "u.dat"}).status, 0);
}

TEST(Mkpatch, KeygenMakesAPairAndNeverOverwritesOne)
{
    kit::Scratch g;
    // The single newline on standard input is an empty password, which makes a key that is not
    // encrypted.
    kit::Run r = kit::run(kit::program("mkpatch"), {"--keygen", "team.pub", "team.key"}, g.path, "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat((g / "team.key").c_str(), &st), 0);
    if (!kit::foreign()) { // Windows keeps the folder's rights
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    sig::PublicKey pub;
    EXPECT_TRUE(sig::parse_public_key(kit::read_file(g / "team.pub"), pub));
    EXPECT_NE(r.out.find("KIT_PUBLIC_KEY=" + sig::public_key_line(pub) + "\n"), Bytes::npos) << r.out;
    EXPECT_NE(r.err.find("not encrypted"), Bytes::npos) << r.err;
    // Taken once the first pair exists; the refusals below are held to it at the end, so neither a
    // changed key nor half of a new pair goes unseen.
    const auto before = kit::snapshot(g.path);
    // In each run one name is free and the other taken, so both names have to be looked at before
    // either file is written.
    for (auto args : {std::vector<std::string>{"--keygen", "new.pub", "team.key"},
                      std::vector<std::string>{"--keygen", "team.pub", "new.key"}}) {
        r = mkpatch(g, args);
        EXPECT_EQ(r.status, 6) << r.err;
        EXPECT_NE(r.err.find("a key is never overwritten"), Bytes::npos) << r.err;
    }
    EXPECT_EQ(mkpatch(g, {"--keygen", "x", "x"}).status, 6);
    r = mkpatch(g, {"--keygen", "new.key", "new.pub"});
    EXPECT_EQ(r.status, 8) << "swapped: " << r.err;
    EXPECT_NE(r.err.find("the public key's name first"), Bytes::npos) << r.err;
    EXPECT_EQ(kit::snapshot(g.path), before);
}

// Every check file found sound, and the key opened, before a signature
// is written; then all of them, or none.
TEST(Mkpatch, SignRefusesWhatItCannotSignAndWritesNothing)
{
    kit::Scratch g;
    made_kit(g);
    Pair key;
    kit::write_file(g / "team.key", key.secret_file);
    kit::write_file(g / "team.pub", sig::public_key_file(key.pub));
    // A check file of the older format, with CRC-32s and no digest, which is not enough to sign.
    kit::write_file(g / "old.sum", "veqkit-check 1\npatch 7 00000000\nbefore 5 00000000\nafter 5 00000000\n");
    const auto before = kit::snapshot(g.path);
    // The first three cases put the sound p.sum ahead of the bad file. Signing one by one would
    // leave p.sum.minisig behind, and the snapshot would show it.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *said;
    } cases[] = {
        {{"--sign", "team.key", "p.sum", "old.sum"}, 6, "holds CRC-32s alone"},
        {{"--sign", "team.key", "p.sum", "p.dat"}, 5, "is not a check file"},
        {{"--sign", "team.key", "p.sum", "lost.sum"}, 7, "cannot be read"},
        {{"--sign", "p.sum", "p.sum"}, 9, "is not a minisign secret key"},
        {{"--sign", "team.pub", "p.sum"}, 9, "is the public key; --sign takes the secret key"},
        {{"--sign", "team.key"}, 8, "--sign takes a secret key"},
    };
    for (const Case &c : cases) {
        kit::Run r = mkpatch(g, c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
        EXPECT_NE(r.err.find(c.said), Bytes::npos) << r.err;
        EXPECT_EQ(kit::snapshot(g.path), before) << c.args.back();
    }
    kit::Run r = mkpatch(g, {"--sign", "team.key", "p.sum", "u.sum"});
    EXPECT_EQ(r.status, 0) << r.err;
    sig::Signed info;
    for (const char *s : {"p.sum", "u.sum"})
        EXPECT_EQ(sig::verify(key.pub, kit::read_file(g / s), kit::read_file(g / (std::string(s) + ".minisig")), info),
                  sig::Verdict::good);
    // info was filled last for u.sum, so this depends on the order of names in the loop above.
    EXPECT_NE(info.trusted_comment.find("\tfile:u.sum\t"), std::string::npos) << info.trusted_comment;
    // The same patch made again keeps its signature good; another one
    // is said to need signing again.
    r = mkpatch(g, {"a", "b", "p.dat", "u.dat"});
    // The same input gives the same check files byte for byte, so the signatures beside them still
    // hold and no warning is due.
    EXPECT_EQ(r.err.find("signs the old check file"), Bytes::npos) << r.err;
    // A different result changes the patch and the one that undoes it, so both check files differ
    // from those signed.
    kit::write_file(g / "b", "hellq");
    r = mkpatch(g, {"a", "b", "p.dat", "u.dat"});
    EXPECT_NE(r.err.find("p.sum.minisig signs the old check file: sign it again"), Bytes::npos) << r.err;
    EXPECT_NE(r.err.find("u.sum.minisig signs the old check file"), Bytes::npos) << r.err;
}

// A password, from standard input when it is no terminal.
TEST(Mkpatch, AnEncryptedKeyAsksItsPassword)
{
    kit::Scratch g;
    made_kit(g);
    kit::Run r = kit::run(kit::program("mkpatch"), {"--keygen", "t.pub", "t.key"}, g.path, "one\ntwo\n");
    EXPECT_EQ(r.status, 9) << r.err;
    EXPECT_NE(r.err.find("the two passwords differ"), Bytes::npos) << r.err;
    EXPECT_FALSE(kit::exists(g / "t.key"));
    // Without any input there is not even an empty line. That must fail, and not pass for the
    // empty password that a bare newline gives.
    r = kit::run(kit::program("mkpatch"), {"--keygen", "t.pub", "t.key"}, g.path);
    EXPECT_EQ(r.status, 9) << "no line, no password: " << r.err;
}

// The same files as the system's minisign reads and writes.
TEST(Minisign, ReadsTheKitsSignaturesAndKeysAndMakesOnesTheKitReads)
{
    if (std::system("minisign -v >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "minisign is not installed (apt-get install minisign)";
    kit::Scratch g;
    made_kit(g);
    // The kit's key and signature, verified by minisign.
    ASSERT_EQ(kit::run(kit::program("mkpatch"), {"--keygen", "kit.pub", "kit.key"}, g.path, "\n").status, 0);
    ASSERT_EQ(mkpatch(g, {"--sign", "kit.key", "p.sum"}).status, 0);
    kit::Run v = kit::run_host("minisign", {"-Vm", "p.sum", "-p", "kit.pub"}, g.path);
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    // The trusted comment written by mkpatch names the file, and minisign prints it once it has
    // verified.
    EXPECT_NE(v.out.find("file:p.sum"), Bytes::npos) << v.out;
    // minisign signs with the kit's secret key, and mkpatch with
    // minisign's; the kit verifies both.
    kit::Run s = kit::run_host("minisign", {"-Sm", "u.sum", "-s", "kit.key", "-t", "by minisign"}, g.path);
    EXPECT_EQ(s.status, 0) << s.err;
    sig::PublicKey pub;
    ASSERT_TRUE(sig::parse_public_key(kit::read_file(g / "kit.pub"), pub));
    sig::Signed info;
    EXPECT_EQ(sig::verify(pub, kit::read_file(g / "u.sum"), kit::read_file(g / "u.sum.minisig"), info),
              sig::Verdict::good);
    EXPECT_EQ(info.trusted_comment, "by minisign");
    kit::Run gen = kit::run_host("minisign", {"-G", "-W", "-p", "m.pub", "-s", "m.key"}, g.path);
    ASSERT_EQ(gen.status, 0) << gen.err;
    // With the signature by kit.key gone, the one verified below can only come from m.key.
    fs::remove(g / "p.sum.minisig");
    ASSERT_EQ(mkpatch(g, {"--sign", "m.key", "p.sum"}).status, 0);
    ASSERT_TRUE(sig::parse_public_key(kit::read_file(g / "m.pub"), pub));
    EXPECT_EQ(sig::verify(pub, kit::read_file(g / "p.sum"), kit::read_file(g / "p.sum.minisig"), info),
              sig::Verdict::good);
    // Here the key is passed as text with -P, not as a file, so the line that public_key_line
    // makes is tested against minisign too.
    v = kit::run_host("minisign", {"-Vm", "p.sum", "-P", sig::public_key_line(pub)}, g.path);
    EXPECT_EQ(v.status, 0) << v.err;
}

} // namespace
