// Signatures in minisign's format: Ed25519 (libsodium) over a file, so
// that a kit's check files can be told to come from the team, by the
// kit's own programs and by hand with minisign(1):
//
//   public key   untrusted comment: ...
//                base64("Ed" KEYID[8] PK[32])
//   secret key   untrusted comment: ...
//                base64("Ed" KDF[2] "B2" SALT[32] OPS[8] MEM[8]
//                       KEYID[8] SK[64] CHECK[32])
//   signature    untrusted comment: ...
//                base64(ALG[2] KEYID[8] SIG[64])
//                trusted comment: TEXT
//                base64(SIG2[64])
//
// KDF is "Sc" for a key encrypted with a password (scrypt, with its
// limits OPS and MEM, little-endian; the last 104 bytes XORed with its
// output) or two zero bytes for none; CHECK is BLAKE2b-256 of "Ed",
// KEYID and SK (zeros, from minisign -W, for a key not encrypted). ALG "ED" signs the file's BLAKE2b-512, "Ed" (older
// minisign) the file itself. SIG2 signs SIG followed by TEXT, so that
// the trusted comment cannot be changed either.
//
// Invariant S2 (only the key's own): verify() says good only when the
// signature's key ID is the public key's, SIG verifies over the message
// under that key, and SIG2 verifies over SIG and the trusted comment.
// Every other outcome names why, and nothing else in the kit decides
// that a file is signed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sig {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
    KeyId id{};
    std::array<unsigned char, 32> key{};
};

struct SecretKey {
    KeyId id{};
    std::array<unsigned char, 64> key{}; // libsodium's: the seed, then the public key
    ~SecretKey();
};

// The key ID as minisign prints it: sixteen upper-case hex digits, the
// eight bytes read as a little-endian number.
std::string id_text(const KeyId &id);

// A public key: its base64 line alone (as minisign -P takes it) or a
// whole .pub file. False when it is neither.
bool parse_public_key(const std::string &text, PublicKey &k);

// The public key's file text, and its base64 line alone.
std::string public_key_file(const PublicKey &k);
std::string public_key_line(const PublicKey &k);

enum class Verdict {
    good,
    damaged,       // not a signature file
    other_key,     // signed, by another key (signer says which)
    bad_signature, // by this key's ID, but the file or the trusted comment changed
};

// What a signature says of its file.
struct Signed {
    KeyId signer{};
    std::string trusted_comment;
};

// Whether signature (a .minisig file's text) signs message by key
// (invariant S2). info gets the signer's ID whenever the file could be
// read, and the trusted comment when good.
Verdict verify(const PublicKey &key, const std::string &message, const std::string &signature, Signed &info);

enum class KeyRead {
    ok,
    damaged,        // not a secret key file
    needs_password, // encrypted, and no password given
    wrong_password, // the password does not open it (or the file is damaged)
    no_memory,      // scrypt's memory, as the key asks, cannot be had
};

// Whether the secret key file's text is encrypted with a password.
bool encrypted(const std::string &text);
// A secret key file, opened with password when encrypted.
KeyRead parse_secret_key(const std::string &text, const std::string &password, SecretKey &k);

// A .minisig file's text signing message (its BLAKE2b-512, "ED"), with
// the trusted comment given.
std::string sign(const SecretKey &k, const std::string &message, const std::string &trusted_comment);

// A new key pair: the secret key file's text (encrypted with password
// unless it is empty) and the public key. False when no random bytes or
// no memory for scrypt could be had.
bool keygen(const std::string &password, std::string &secret_file, PublicKey &pub);

} // namespace sig
