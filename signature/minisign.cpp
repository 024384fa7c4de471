/*
 * Makes, reads and writes minisign keys, and signs and verifies messages with them, using
 * libsodium for the cryptography. Text from outside is cut into lines, decoded by strict base64
 * into buffers of fixed size, and only then read as fields at fixed offsets; writing goes the
 * other way. Secret keys pass through SecretFile, whose encrypted part is XORed with a stream made
 * from the password. libsodium has to be initialised first: verify, parse_secret_key and keygen
 * give up if it is not, and sign asserts it.
 */
#include "minisign.h"

#include "checked.h"

#include <cstring>
#include <vector>

#include <sodium/core.h>
#include <sodium/crypto_generichash.h>
#include <sodium/crypto_pwhash_scryptsalsa208sha256.h>
#include <sodium/crypto_sign.h>
#include <sodium/randombytes.h>
#include <sodium/utils.h>

namespace sig {

namespace {

const char untrusted[] = "untrusted comment: ";
const char trusted[] = "trusted comment: ";
const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The fields' sizes.
constexpr std::size_t id_size = 8, pk_size = 32, sk_size = 64, sig_size = 64, chk_size = 32, salt_size = 32;
// Two letters for the algorithm, the key ID and the key: 42 bytes, or 56 characters of base64.
constexpr std::size_t public_size = 2 + id_size + pk_size;
constexpr std::size_t signature_size = 2 + id_size + sig_size;
constexpr std::size_t encrypted_part = id_size + sk_size + chk_size; // what scrypt's output is XORed into
// "Ed", the kdf's two bytes, "B2", the salt, two 8-byte limits and the encrypted part: 54 + 104 =
// 158 bytes. SecretFile's offsets follow this order, so the two must change together.
constexpr std::size_t secret_size = 2 + 2 + 2 + salt_size + 8 + 8 + encrypted_part;
// minisign's own scrypt limits for a new key.
constexpr std::uint64_t ops_limit = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE;
constexpr std::uint64_t mem_limit = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE;

bool ready()
{
    // sodium_init gives 1 when it has already run, which is no failure. The static makes the call
    // once and keeps its result.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

std::string base64(const unsigned char *p, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; i += 3) {
        // Three bytes become four characters, with '=' for those a short last group lacks: "Ed" is
        // 0x45 0x64, v is 0x456400, and the text is "RWQ=".
        unsigned v = static_cast<unsigned>(p[i]) << 16;
        if (i + 1 < n)
            v |= static_cast<unsigned>(p[i + 1]) << 8;
        if (i + 2 < n)
            v |= p[i + 2];
        out += b64[v >> 18 & 63];
        out += b64[v >> 12 & 63];
        out += i + 1 < n ? b64[v >> 6 & 63] : '=';
        out += i + 2 < n ? b64[v & 63] : '=';
    }
    return out;
}

// Strict base64 of exactly n bytes: padded, no other character, no bits
// left over; false otherwise.
bool unbase64(const std::string &text, unsigned char *out, std::size_t n)
{
    // The exact length is required, so a stray blank fails at once: 42 bytes need 56 characters,
    // 74 need 100.
    if (text.size() != (n + 2) / 3 * 4)
        return false;
    std::size_t got = 0;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        unsigned v = 0;
        int pads = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // strchr would find a NUL at the end of b64 and take it for a digit, so it is kept
            // out.
            const char *at = c ? std::strchr(b64, c) : nullptr;
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                ++pads;
                v <<= 6;
                continue;
            }
            // After a '=' nothing but another '=' may follow.
            if (!at || pads)
                return false;
            v = v << 6 | static_cast<unsigned>(at - b64);
        }
        const unsigned char bytes[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                        static_cast<unsigned char>(v)};
        for (int j = 0; j < 3 - pads; ++j) {
            // The length test alone does not bound the output: 100 characters without padding
            // decode to 75 bytes where n is 74. This stops before writing past out.
            if (got == n)
                return false;
            out[got++] = bytes[j];
        }
        // "RWQ=" decodes to two bytes and a zero rest; "RWR=" gives the same two bytes with 0x40
        // left over and is refused. So one value has just one accepted text.
        if (pads && bytes[3 - pads] != 0)
            return false; // bits past the last byte
    }
    return got == n;
}

// The text's lines, without their CR LF or LF; a last line without its
// end counts too.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string l = text.substr(at, end - at);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        out.push_back(l);
        // Steps over the LF. "a\n" gives one line, "a\n\n" gives two with the second empty, and an
        // empty text gives none.
        at = end + 1;
    }
    return out;
}

bool starts(const std::string &s, const char *prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// The secret key file's fields, decoded.
struct SecretFile {
    // Starts uninitialised: read the fields only after decode_secret has succeeded or after
    // filling the bytes, as keygen does.
    unsigned char bytes[secret_size];
    ~SecretFile() { sodium_memzero(bytes, sizeof bytes); }
    // "Sc" when the part is encrypted with scrypt, two zero bytes when it is plain.
    unsigned char *kdf() { return bytes + 2; }
    unsigned char *salt() { return bytes + 6; }
    unsigned char *ops() { return bytes + 6 + salt_size; }
    unsigned char *mem() { return bytes + 14 + salt_size; }
    unsigned char *part() { return bytes + 22 + salt_size; } // KEYID SK CHECK
};

std::uint64_t le64(const unsigned char *p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

void put_le64(unsigned char *p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i, v >>= 8)
        p[i] = static_cast<unsigned char>(v);
}

// BLAKE2b-256 of "Ed", the key ID and the secret key.
void key_check(const unsigned char *part, unsigned char *out)
{
    // Needs the part in plain form, so keygen calls this before crypt_part and parse_secret_key
    // after it.
    crypto_generichash_state h;
    crypto_generichash_init(&h, nullptr, 0, chk_size);
    crypto_generichash_update(&h, reinterpret_cast<const unsigned char *>("Ed"), 2);
    crypto_generichash_update(&h, part, id_size + sk_size);
    crypto_generichash_final(&h, out, chk_size);
}

// XORs the encrypted part with scrypt's output for password.
bool crypt_part(SecretFile &f, const std::string &password)
{
    unsigned char stream[encrypted_part];
    // XOR undoes itself, so this both encrypts and decrypts. Salt and limits come from the file's
    // own fields, which have to be filled in first; a key written with other limits than ops_limit
    // and mem_limit can thus be read. On failure the part is unchanged.
    if (crypto_pwhash_scryptsalsa208sha256(stream, sizeof stream, password.data(), password.size(), f.salt(),
                                           le64(f.ops()), static_cast<std::size_t>(le64(f.mem()))) != 0)
        return false;
    for (std::size_t i = 0; i < encrypted_part; ++i)
        f.part()[i] ^= stream[i];
    sodium_memzero(stream, sizeof stream);
    return true;
}

// Whether the secret key file's two lines are there and decode.
bool decode_secret(const std::string &text, SecretFile &f)
{
    std::vector<std::string> l = lines_of(text);
    // The tests run from left to right: the line count guards l[0] and l[1], and the fields are
    // compared only once the bytes are decoded. Lines after the second are ignored.
    return l.size() >= 2 && starts(l[0], untrusted) && unbase64(l[1], f.bytes, secret_size) &&
           std::memcmp(f.bytes, "Ed", 2) == 0 && std::memcmp(f.bytes + 4, "B2", 2) == 0 &&
           (std::memcmp(f.kdf(), "Sc", 2) == 0 || (f.kdf()[0] == 0 && f.kdf()[1] == 0));
}

} // namespace

SecretKey::~SecretKey() { sodium_memzero(key.data(), key.size()); }

std::string id_text(const KeyId &id)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string t;
    // Last byte first, as the ID is shown as a little-endian number: bytes 01 02 ... 08 give
    // "0807060504030201".
    for (int i = 7; i >= 0; --i) {
        t += digits[id[static_cast<std::size_t>(i)] >> 4];
        t += digits[id[static_cast<std::size_t>(i)] & 15];
    }
    return t;
}

bool parse_public_key(const std::string &text, PublicKey &k)
{
    std::vector<std::string> l = lines_of(text);
    // Accepts the bare key line as well as the file with its comment line, either one followed by
    // blank lines. k is written only after every test has passed.
    while (!l.empty() && l.back().empty())
        l.pop_back();
    std::string line;
    if (l.size() == 1)
        line = l[0];
    else if (l.size() == 2 && starts(l[0], untrusted))
        line = l[1];
    else
        return false;
    unsigned char b[public_size];
    if (!unbase64(line, b, sizeof b) || std::memcmp(b, "Ed", 2) != 0)
        return false;
    std::memcpy(k.id.data(), b + 2, id_size);
    std::memcpy(k.key.data(), b + 2 + id_size, pk_size);
    return true;
}

std::string public_key_line(const PublicKey &k)
{
    unsigned char b[public_size] = {'E', 'd'};
    std::memcpy(b + 2, k.id.data(), id_size);
    std::memcpy(b + 2 + id_size, k.key.data(), pk_size);
    return base64(b, sizeof b);
}

std::string public_key_file(const PublicKey &k)
{
    return std::string(untrusted) + "minisign public key " + id_text(k.id) + "\n" + public_key_line(k) + "\n";
}

Verdict verify(const PublicKey &key, const std::string &message, const std::string &signature, Signed &info)
{
    // Nothing from an earlier call stays in info. signer is filled as soon as the signature
    // decodes, so it is there for other_key too, while the comment waits for both signatures to
    // hold.
    info = Signed{};
    if (!ready())
        return Verdict::damaged;
    // Four lines: any more, but blank ones at the end, is no signature.
    std::vector<std::string> l = lines_of(signature);
    while (l.size() > 4 && l.back().empty())
        l.pop_back();
    unsigned char s[signature_size], global[sig_size];
    if (l.size() != 4 || !starts(l[0], untrusted) || !unbase64(l[1], s, sizeof s) || !starts(l[2], trusted) ||
        !unbase64(l[3], global, sizeof global))
        return Verdict::damaged;
    // "ED" signs the message's 64-byte BLAKE2b digest, "Ed" the message itself.
    const bool hashed = std::memcmp(s, "ED", 2) == 0;
    if (!hashed && std::memcmp(s, "Ed", 2) != 0)
        return Verdict::damaged;
    std::memcpy(info.signer.data(), s + 2, id_size);
    // Compared before any signature is checked, so that a signature by another key is told apart
    // from a bad one.
    if (info.signer != key.id)
        return Verdict::other_key;
    const unsigned char *sig = s + 2 + id_size;
    const auto *m = reinterpret_cast<const unsigned char *>(message.data());
    unsigned char digest[crypto_generichash_BYTES_MAX];
    std::size_t n = message.size();
    if (hashed) {
        crypto_generichash(digest, sizeof digest, m, n, nullptr, 0);
        m = digest;
        n = sizeof digest;
    }
    if (crypto_sign_verify_detached(sig, m, n, key.key.data()) != 0)
        return Verdict::bad_signature;
    // The trusted comment, signed together with the signature.
    const std::string comment = l[2].substr(std::strlen(trusted));
    // The second signature covers the 64 bytes of the first and then the comment without its
    // prefix or line end. This ties the comment to this very signature; the untrusted comment is
    // covered by neither.
    std::string both(reinterpret_cast<const char *>(sig), sig_size);
    both += comment;
    if (crypto_sign_verify_detached(global, reinterpret_cast<const unsigned char *>(both.data()), both.size(),
                                    key.key.data()) != 0)
        return Verdict::bad_signature;
    info.trusted_comment = comment;
    return Verdict::good;
}

bool encrypted(const std::string &text)
{
    SecretFile f;
    return decode_secret(text, f) && std::memcmp(f.kdf(), "Sc", 2) == 0;
}

KeyRead parse_secret_key(const std::string &text, const std::string &password, SecretKey &k)
{
    SecretFile f;
    if (!ready() || !decode_secret(text, f))
        return KeyRead::damaged;
    const bool locked = std::memcmp(f.kdf(), "Sc", 2) == 0;
    // An encrypted key with no password is a question for the caller, not an error in the file.
    // For a plain key the password is ignored.
    if (locked && password.empty())
        return KeyRead::needs_password;
    if (locked && !crypt_part(f, password))
        return KeyRead::no_memory;
    // The check, where there is one (minisign -W leaves zeros), and the
    // public half that the seed gives, always.
    unsigned char check[chk_size], pk[pk_size], sk[sk_size];
    key_check(f.part(), check);
    const unsigned char *kept = f.part() + id_size + sk_size;
    // Zeros pass as "no check" only in a plain key; an encrypted one must match its check, as that
    // is how a wrong password shows.
    const bool unchecked = !locked && sodium_is_zero(kept, chk_size);
    // The secret key is a 32-byte seed followed by the public key. Deriving the pair from the seed
    // and comparing the public half finds a key whose halves do not belong together, even without
    // a check.
    const bool sound = (unchecked || sodium_memcmp(check, kept, chk_size) == 0) &&
                       crypto_sign_seed_keypair(pk, sk, f.part() + id_size) == 0 &&
                       sodium_memcmp(pk, f.part() + id_size + 32, pk_size) == 0;
    sodium_memzero(sk, sizeof sk);
    // A wrong password decrypts to noise and fails the check, and so does a damaged encrypted
    // part; the two cannot be told apart here.
    if (!sound)
        return locked ? KeyRead::wrong_password : KeyRead::damaged;
    std::memcpy(k.id.data(), f.part(), id_size);
    std::memcpy(k.key.data(), f.part() + id_size, sk_size);
    return KeyRead::ok;
}

// Writes the hashed form, "ED", in the four lines that verify reads. trusted_comment has to be a
// single line: a line break in it would add a fifth, and verify would answer damaged.
std::string sign(const SecretKey &k, const std::string &message, const std::string &trusted_comment)
{
    KIT_ASSERT(ready(), "S2, libsodium ready before a signature is made");
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(message.data()), message.size(),
                       nullptr, 0);
    unsigned char s[signature_size] = {'E', 'D'};
    std::memcpy(s + 2, k.id.data(), id_size);
    crypto_sign_detached(s + 2 + id_size, nullptr, digest, sizeof digest, k.key.data());
    std::string both(reinterpret_cast<const char *>(s + 2 + id_size), sig_size);
    both += trusted_comment;
    unsigned char global[sig_size];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char *>(both.data()), both.size(),
                         k.key.data());
    return std::string(untrusted) + "signature from mkpatch secret key\n" + base64(s, sizeof s) + "\n" + trusted +
           trusted_comment + "\n" + base64(global, sizeof global) + "\n";
}

bool keygen(const std::string &password, std::string &secret_file, PublicKey &pub)
{
    if (!ready())
        return false;
    SecretFile f;
    // Without a password the kdf, salt and limits stay zero, which marks the key as plain.
    std::memset(f.bytes, 0, sizeof f.bytes);
    std::memcpy(f.bytes, "Ed", 2);
    std::memcpy(f.bytes + 4, "B2", 2);
    unsigned char *id = f.part(), *sk = f.part() + id_size;
    randombytes_buf(id, id_size);
    crypto_sign_keypair(pub.key.data(), sk);
    std::memcpy(pub.id.data(), id, id_size);
    // Taken while the part is still plain, and stored inside it, so crypt_part encrypts the check
    // along with the key.
    key_check(f.part(), f.part() + id_size + sk_size);
    if (!password.empty()) {
        std::memcpy(f.kdf(), "Sc", 2);
        randombytes_buf(f.salt(), salt_size);
        put_le64(f.ops(), ops_limit);
        put_le64(f.mem(), mem_limit);
        if (!crypt_part(f, password))
            return false;
    }
    secret_file = std::string(untrusted) +
                  (password.empty() ? "minisign secret key" : "minisign encrypted secret key") + "\n" +
                  base64(f.bytes, sizeof f.bytes) + "\n";
    return true;
}

} // namespace sig
