// mkpatch --keygen and --sign: the team's key pair, and its signatures
// beside a kit's check files, in minisign's format (signature/minisign.h),
// so that the players' programs built with the public key, and anyone
// with minisign -V, can tell the team's kits.
#include "console.h"
#include "files.h"
#include "minisign.h"
#include "modes.h"
#include "output.h"

#include <ctime>
#include <memory>
#include <vector>

#include <sodium/utils.h>

namespace mk {

namespace {

// A password, wiped when done with.
struct Password {
    std::string text;
    ~Password() { sodium_memzero(text.data(), text.size()); }
};

// A small file read whole (a key, a check file): false when it cannot be
// opened or read; too_long when it holds more than most bytes.
bool read_small(const std::string &name, std::size_t most, std::string &text, bool &too_long)
{
    plat::Input in(plat::open_read(name));
    const plat::Small got = in ? plat::read_small(in.get(), most, text) : plat::Small::read_error;
    too_long = got == plat::Small::too_long;
    return in.close() && got != plat::Small::read_error;
}

// The file's name for the trusted comment, one line of minisign's: no
// control character (a tab separates its fields).
std::string base_name(const std::string &name)
{
    std::size_t at = name.find_last_of("/\\:");
    std::string base = at == std::string::npos ? name : name.substr(at + 1);
    for (char &c : base)
        c = static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    return base;
}

// The outputs put in place together, or none; status on failure.
int commit(const plat::Reporter &o, std::vector<plat::NewFile *> files, const std::vector<std::string> &names)
{
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i]->close() != 0)
            return o.io(mk_io_error, names[i], "write error; the old files are kept");
    if (plat::NewFile::commit_all(files.data(), files.size()) != 0)
        return o.io(mk_io_error, names[0], "cannot put the finished files in place; the old ones are kept");
    return mk_ok;
}

} // namespace

int keygen_mode(const plat::Reporter &o, std::FILE *in, const std::string &pub_name, const std::string &sec_name)
{
    // A key is never overwritten: a team's secret key lost so is every
    // kit it could have signed.
    for (const std::string &name : {pub_name, sec_name})
        if (plat::entry_exists(name))
            return o.fail(mk_refused, name, "exists; a key is never overwritten: move it away or name another file");
    // The public key first: swapped, the secret key would go out as the
    // public one.
    if (pub_name.ends_with(".key") || sec_name.ends_with(".pub"))
        return o.usage("--keygen takes the public key's name first, then the secret key's (team.pub team.key)");
    if (plat::output_target(pub_name) == plat::output_target(sec_name))
        return o.fail(mk_refused, sec_name, "is the public key's name too; name two files");
    Password pw, again;
    if (!plat::read_password(in, o.err, "Password for the new secret key (empty for none): ", pw.text) ||
        (!pw.text.empty() && !plat::read_password(in, o.err, "The password again: ", again.text)))
        return o.fail(mk_key, sec_name, "no password was given: type one, or an empty line for none");
    if (!pw.text.empty() && pw.text != again.text)
        return o.fail(mk_key, sec_name, "the two passwords differ; nothing written: run --keygen again");
    std::string secret;
    sig::PublicKey pub;
    if (!sig::keygen(pw.text, secret, pub))
        return o.fail(mk_io_error, sec_name, "no key made: the system gave no random bytes, or no memory for scrypt");
    plat::NewFile p(pub_name), s(sec_name);
    s.keep_secret();
    int status = mk_ok;
    if (!p.open())
        status = o.fail(mk_io_error, pub_name, "cannot be written: " + p.why());
    else if (!s.open())
        status = o.fail(mk_io_error, sec_name, "cannot be written: " + s.why());
    const std::string pub_text = sig::public_key_file(pub);
    if (status == mk_ok && (std::fputs(pub_text.c_str(), p.stream()) < 0 || std::fputs(secret.c_str(), s.stream()) < 0))
        status = o.io(mk_io_error, sec_name, "write error; nothing written");
    sodium_memzero(secret.data(), secret.size());
    if (status == mk_ok)
        status = commit(o, {&s, &p}, {sec_name, pub_name});
    if (status != mk_ok)
        return status;
    plat::uprintf(o.out, "%s: public key, key ID %s\n%s: secret key%s\nKIT_PUBLIC_KEY=%s\n",
                  plat::shown(pub_name).c_str(), sig::id_text(pub.id).c_str(), plat::shown(sec_name).c_str(),
                  pw.text.empty() ? ", not encrypted" : ", encrypted with the password",
                  sig::public_key_line(pub).c_str());
    if (pw.text.empty())
        plat::uprintf(o.err, "mkpatch: %s is not encrypted: keep it where no one else can read it\n",
                      plat::shown(sec_name).c_str());
    return mk_ok;
}

int sign_mode(const plat::Reporter &o, std::FILE *in, const std::string &key_name, const std::vector<std::string> &sums)
{
    std::string key_text;
    bool too_long;
    if (!read_small(key_name, 4096, key_text, too_long))
        return o.io(mk_io_error, key_name, "cannot be read");
    sig::SecretKey key;
    Password pw;
    sig::KeyRead r = too_long ? sig::KeyRead::damaged : sig::parse_secret_key(key_text, "", key);
    if (sig::PublicKey pub; r == sig::KeyRead::damaged && sig::parse_public_key(key_text, pub))
        return o.fail(mk_key, key_name, "is the public key; --sign takes the secret key, --keygen's second file");
    if (r == sig::KeyRead::needs_password) {
        if (!plat::read_password(in, o.err, "Password for the secret key: ", pw.text))
            return o.fail(mk_key, key_name, "is encrypted, and no password was given");
        r = sig::parse_secret_key(key_text, pw.text, key);
    }
    sodium_memzero(key_text.data(), key_text.size());
    switch (r) {
    case sig::KeyRead::ok:
        break;
    case sig::KeyRead::damaged:
    case sig::KeyRead::needs_password:
        return o.fail(mk_key, key_name, "is not a minisign secret key (made by mkpatch --keygen or minisign -G)");
    case sig::KeyRead::wrong_password:
        return o.fail(mk_key, key_name, "the password is wrong; nothing signed");
    case sig::KeyRead::no_memory:
        return o.fail(mk_io_error, key_name, "no memory for the key's scrypt; close other programs and try again");
    }
    // Each check file read and found sound before any signature is
    // written; all go in place together.
    std::vector<std::unique_ptr<plat::NewFile>> outs;
    std::vector<plat::NewFile *> files;
    std::vector<std::string> names;
    const std::string stamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    for (const std::string &name : sums) {
        std::string text;
        patch::CheckFile c;
        if (!read_small(name, 512, text, too_long))
            return o.io(mk_io_error, name, "cannot be read");
        if (too_long || patch::parse_text(text, c) != patch::Parsed::ok)
            return o.fail(mk_damaged, name, "is not a check file (mkpatch writes them beside each patch file)");
        if (c.version == 1)
            return o.fail(mk_refused, name,
                          "holds CRC-32s alone, which a forger can match: make the patch again with this mkpatch, "
                          "then sign its check file");
        names.push_back(name + ".minisig");
        outs.push_back(std::make_unique<plat::NewFile>(names.back()));
        files.push_back(outs.back().get());
        if (!outs.back()->open())
            return o.fail(mk_io_error, names.back(), "cannot be written: " + outs.back()->why());
        const std::string signature =
            sig::sign(key, text, "timestamp:" + stamp + "\tfile:" + base_name(name) + "\thashed");
        if (std::fputs(signature.c_str(), outs.back()->stream()) < 0)
            return o.io(mk_io_error, names.back(), "write error; nothing written");
    }
    if (int status = commit(o, files, names); status != mk_ok)
        return status;
    for (const std::string &name : names)
        plat::uprintf(o.out, "%s: signed by key ID %s\n", plat::shown(name).c_str(), sig::id_text(key.id).c_str());
    return mk_ok;
}

} // namespace mk
