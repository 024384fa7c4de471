#include "harness.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kit {

Bytes hex(const char *spaced)
{
    Bytes out;
    for (const char *p = spaced; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // The closing zero stops strtoul after two digits, so pairs need no space between them:
        // "0A8D" gives 0A, then 8D.
        char buf[3] = {p[0], p[1], 0};
        out += static_cast<char>(std::strtoul(buf, nullptr, 16));
        p += 2;
    }
    return out;
}

Bytes encoded(const std::string &utf8, const std::string &charset)
{
    iconv_t cd = iconv_open(charset.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv has no " + charset);
    // iconv wants a writable input pointer, hence the copy. Four bytes of room for each input byte
    // leave space for wider charsets, and the extra four keep the buffer from being empty for an
    // empty text.
    std::string in = utf8, out(utf8.size() * 4 + 4, '\0');
    char *ip = in.data(), *op = out.data();
    std::size_t il = in.size(), ol = out.size();
    std::size_t done = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // A character that the charset lacks ends in this exception, and as_printed relies on it to
    // put '?' there. The message quotes at most the first 200 bytes of the text.
    if (done == static_cast<std::size_t>(-1) || il != 0)
        throw std::runtime_error("not " + charset + ": " + utf8.substr(0, 200));
    // iconv has counted ol down to the room left over. A four-byte UTF-8 text of two Cyrillic
    // letters has a buffer of 20; in code page 866 it takes 2, ol ends at 18, and 2 bytes are
    // kept.
    out.resize(out.size() - ol);
    return out;
}

Bytes cp866(const std::string &utf8) { return encoded(utf8, "CP866"); }

std::string words_utf8(const std::string &name, std::initializer_list<std::string> names)
{
    // Read once, at the first call, and shared by all later ones; a change to the file during a
    // run is not seen.
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> t;
        std::ifstream in(KIT_TEST_WORDS);
        for (std::string line; std::getline(in, line);) {
            // The first " = " parts name from text, so the text may hold another one.
            std::size_t eq = line.find(" = ");
            if (line.empty() || line[0] == '#' || eq == std::string::npos)
                continue;
            std::string text;
            for (std::size_t i = eq + 3; i < line.size(); ++i) {
                // Only \n and \a are escapes; a backslash before anything else stays in the text
                // as it is.
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'n' || line[i + 1] == 'a')) {
                    text += line[++i] == 'n' ? '\n' : '\a';
                    continue;
                }
                text += line[i];
            }
            t[line.substr(0, eq)] = text;
        }
        return t;
    }();
    auto at = table.find(name);
    if (at == table.end()) {
        ADD_FAILURE() << name << " is not in " << KIT_TEST_WORDS;
        return {};
    }
    std::string text = at->second;
    auto next = names.begin();
    // The search goes on behind the inserted name, so a "%s" inside a name is left alone: "%s and
    // %s" with "a%s" and "b" gives "a%s and b". Names left over are ignored, and so is a "%s" for
    // which no name is left.
    for (std::size_t k = text.find("%s"); k != std::string::npos && next != names.end(); k = text.find("%s", k)) {
        text.replace(k, 2, *next);
        k += next->size();
        ++next;
    }
    return text;
}

Bytes words(const std::string &name, std::initializer_list<std::string> names)
{
    return cp866(words_utf8(name, names));
}

std::vector<std::string> russian_man_pages(std::size_t max)
{
    std::vector<std::string> texts;
    std::error_code ec;
    std::vector<std::string> pages;
    // With ec given, a missing folder yields an empty loop instead of an exception.
    for (const auto &e : fs::directory_iterator("/usr/share/man/ru/man1", ec))
        if (e.path().extension() == ".gz")
            pages.push_back(e.path().string());
    // Directory order is unspecified; sorting makes the choice of the first max pages the same
    // from run to run.
    std::sort(pages.begin(), pages.end());
    for (const auto &page : pages) {
        if (texts.size() >= max)
            break;
        std::FILE *z = popen(("gzip -dc '" + page + "'").c_str(), "r");
        if (!z)
            continue;
        std::string text;
        for (int c; (c = std::fgetc(z)) != EOF;)
            text += static_cast<char>(c);
        // A page counts towards max only when gzip ended well, so a damaged one is passed over and
        // the next one tried.
        if (pclose(z) == 0)
            texts.push_back(text);
    }
    return texts;
}

Bytes as_printed(const std::string &utf8)
{
    if (!foreign())
        return utf8;
    Bytes out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells the length of the character: 0x41 is 1 byte, 0xD0 starts 2, 0xE2
        // starts 3. Converting one character at a time limits a failure to a single '?', where the
        // whole text at once would be refused.
        std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        try {
            out += cp866(utf8.substr(i, n));
        } catch (const std::exception &) {
            out += '?';
        }
        i += n;
    }
    return out;
}

// Writes four bytes of offset, two of length, then the data: block(0x0102, "AB") gives 02 01 00 00
// 02 00 41 42. A negative offset goes out in two's complement, -1 as FF FF FF FF. A len of zero or
// more is written as given, even where it differs from the size of data, so a test can build a
// block whose length is untrue; only its low 16 bits are kept.
Bytes block(std::int32_t offset, const Bytes &data, int len)
{
    auto u = static_cast<std::uint32_t>(offset);
    auto n = static_cast<std::uint32_t>(len < 0 ? static_cast<int>(data.size()) : len);
    Bytes b;
    for (int i = 0; i < 4; ++i)
        b += static_cast<char>((u >> (8 * i)) & 0xFF);
    b += static_cast<char>(n & 0xFF);
    b += static_cast<char>((n >> 8) & 0xFF);
    return b + data;
}

// An unset variable and an empty one look the same to callers, so an empty KIT_RUNNER means a
// native run.
static std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

bool foreign() { return !env("KIT_RUNNER").empty(); }

std::string program(const std::string &name)
{
    std::string dir = env("KIT_BIN_DIR");
    if (dir.empty())
        dir = KIT_BIN_DIR;
    return dir + "/" + name + env("KIT_EXE_SUFFIX");
}

// A host's own tool (minisign) runs without the runner.
static thread_local bool on_host = false;

static std::vector<std::string> command(const std::string &prog, const std::vector<std::string> &args)
{
    std::vector<std::string> cmd;
    if (foreign() && !on_host)
        cmd.push_back(env("KIT_RUNNER"));
    cmd.push_back(prog);
    cmd.insert(cmd.end(), args.begin(), args.end());
    return cmd;
}

// For the child side of a fork only. The argv pointers lead into the strings of cmd, which must
// stay unchanged until execvp has replaced the process.
[[noreturn]] static void exec(const std::vector<std::string> &cmd)
{
    std::vector<char *> argv;
    for (const auto &a : cmd)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // As a user's shell starts it: the harness ignores SIGPIPE for its own
    // writes, and an ignored signal would stay ignored across exec.
    signal(SIGPIPE, SIG_DFL);
    execvp(argv[0], argv.data());
    // _exit, not exit: the child holds copies of the test process's stdio buffers and exit
    // handlers, which must not be flushed or run a second time. 127 is also what a shell returns
    // for a command it cannot find; the runners use 126 when the setup before exec fails.
    _exit(127);
}

// Blocks until the child ends and reaps it, so pid must not have been reaped before. A signal that
// interrupts the wait only restarts it; a child killed by a signal gives -1.
static int exit_status(pid_t pid)
{
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

// A Windows program's text streams end lines with CR LF: check that
// they do, and give the tests the LF-only text they compare.
static Bytes from_text_stream(const Bytes &raw)
{
    if (!foreign())
        return raw;
    Bytes text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Only a CR directly before LF is dropped, and the LF is taken in the same step, so that
        // the check below sees just the bare ones. A lone CR stays.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            text += raw[++i];
            continue;
        }
        EXPECT_NE(raw[i], '\n') << "a line feed without CR at byte " << i;
        text += raw[i];
    }
    return text;
}

// Under Wine, what Wine itself says on standard error (its missing
// runtime folder, its fixme and err channels) is not the program's:
// those lines are left out of what the tests compare.
static Bytes without_wine_words(const Bytes &err)
{
    Bytes kept;
    for (std::size_t at = 0; at < err.size();) {
        std::size_t end = err.find('\n', at);
        end = end == Bytes::npos ? err.size() : end + 1;
        const Bytes line = err.substr(at, end - at);
        const bool channel =
            line.size() > 5 && line[4] == ':' &&
            std::all_of(line.begin(), line.begin() + 4, [](char c) { return std::isxdigit(c) != 0; }) &&
            (line.compare(5, 6, "fixme:") == 0 || line.compare(5, 4, "err:") == 0 || line.compare(5, 5, "warn:") == 0);
        if (!channel && line.rfind("error: XDG_RUNTIME_DIR", 0) != 0)
            kept += line;
        at = end;
    }
    return kept;
}

// Wine wants a runtime folder of this user's alone; one of the tests'
// own where the environment has none.
static void wine_runtime_folder()
{
    if (!env("XDG_RUNTIME_DIR").empty())
        return;
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/veqkit-wine-runtime-" + std::to_string(getuid());
    struct stat st;
    // The name is the same on every run, so a folder left by an earlier one is used again,
    // provided it is a real directory, belongs to this user and is closed to all others. lstat
    // makes a link in its place fail the test; the variable then stays unset.
    if ((mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) && lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == getuid() && (st.st_mode & 077) == 0)
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

namespace {

Run run_once(const std::string &prog, const std::vector<std::string> &args, const std::string &cwd,
             const Bytes &stdin_data)
{
    // Output is captured in files rather than pipes: the program cannot stall on a full output
    // pipe while the parent is still writing its input. The folder goes when this function
    // returns, so the files are read into r before that.
    Scratch cap;
    std::string out = cap / "out", err = cap / "err";
    int in[2];
    if (pipe(in) != 0)
        throw std::runtime_error("pipe");
    auto cmd = command(prog, args);
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The capture files are opened before chdir, so that a relative TMPDIR still means the
        // same folder.
        if (o < 0 || e < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        dup2(in[0], 0);
        dup2(o, 1);
        dup2(e, 2);
        close(in[0]);
        // If the child kept its own copy of the write end, its standard input would never come to
        // an end.
        close(in[1]);
        // The exact code page 866 bytes of the messages, which the tests
        // compare: a locale that names the code page gives them anywhere.
        if (!foreign())
            setenv("LC_ALL", "ru_RU.CP866", 1);
        else
            wine_runtime_folder();
        exec(cmd);
    }
    // With the parent's read end closed, writing to a program that has already gone fails instead
    // of blocking once the pipe is full. SIGPIPE is ignored so that this failure ends the loop
    // below and not the test process.
    close(in[0]);
    signal(SIGPIPE, SIG_IGN);
    for (std::size_t done = 0; done < stdin_data.size();) {
        ssize_t n = write(in[1], stdin_data.data() + done, stdin_data.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // This is the end of input for the program, and it must come before the wait: a program that
    // reads to the end would otherwise never finish.
    close(in[1]);
    Run r;
    r.status = exit_status(pid);
    r.out = read_file(out);
    r.err = read_file(err);
    if (foreign())
        r.err = without_wine_words(r.err);
    return r;
}

} // namespace

Run run_host(const std::string &prog, const std::vector<std::string> &args, const std::string &cwd)
{
    on_host = true;
    Run r = run_once(prog, args, cwd, {});
    on_host = false;
    return r;
}

Run run(const std::string &prog, const std::vector<std::string> &args, const std::string &cwd, const Bytes &stdin_data,
        bool binary_out)
{
    Run r = run_once(prog, args, cwd, stdin_data);
    // Wine, loaded, now and then fails to start a program at all: its
    // launcher says so, and the program never ran. Start it again, a
    // little later each time, for the load to pass.
    for (int again = 0; again < 5 && foreign() && r.status != 0 && r.out.empty() &&
                        r.err.find("Application could not be started") != Bytes::npos;
         ++again) {
        usleep(static_cast<useconds_t>(100000) << again);
        r = run_once(prog, args, cwd, stdin_data);
    }
    if (!binary_out)
        r.out = from_text_stream(r.out);
    r.err = from_text_stream(r.err);
    return r;
}

// Three things are awaited before the signal: the program opening the FIFO, the marker file
// appearing, and the fed bytes being read. The last two waits give up after about 5 seconds each,
// and the signal is then sent all the same.
int run_and_signal(const std::string &prog, const std::vector<std::string> &args, const std::string &cwd,
                   const std::string &fifo, const Bytes &data, int sig, const std::string &marker)
{
    auto cmd = command(prog, args);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        exec(cmd);
    }
    signal(SIGPIPE, SIG_IGN);
    int w = open((cwd + "/" + fifo).c_str(), O_WRONLY); // waits for the program to open it
    if (w >= 0) {
        for (std::size_t done = 0; done < data.size();) {
            ssize_t n = write(w, data.data() + done, data.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
    }
    for (int tries = 0; tries < 500; ++tries) { // at most 5 seconds
        bool seen = false;
        for (const auto &e : fs::directory_iterator(cwd))
            seen |= e.path().filename().string().rfind(marker, 0) == 0;
        if (seen)
            break;
        usleep(10000);
    }
    // Until the program has taken in all that was fed: it then waits on
    // the FIFO for more, in the middle of its output.
    for (int tries = 0, unread = 1; w >= 0 && unread > 0 && tries < 500; ++tries)
        if (ioctl(w, FIONREAD, &unread) != 0 || unread > 0)
            usleep(10000);
    kill(pid, sig);
    // A signal that does not end the program: the input then ends, and
    // the run finishes.
    int ws = 0;
    // The program has about 200 ms to end by the signal. The FIFO is still held open meanwhile, so
    // an end of input cannot be what finishes it.
    for (int tries = 0; tries < 20; ++tries) {
        if (waitpid(pid, &ws, WNOHANG) == pid)
            return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        usleep(10000);
    }
    if (w >= 0)
        close(w);
    return exit_status(pid);
}

Bytes run_on_terminal(const std::string &prog, const std::string &cwd, const std::string &locale, const char *variable,
                      const std::vector<std::string> &args)
{
    int master = -1;
    auto cmd = command(prog, args);
    // The child's standard input, output and error are all the terminal, so the result holds error
    // messages as well.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        throw std::runtime_error("forkpty");
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        // LC_ALL outranks LC_CTYPE, which outranks LANG; a leftover value could hide the one under
        // test.
        for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"})
            unsetenv(name);
        setenv(variable, locale.c_str(), 1);
        exec(cmd);
    }
    // Read until the terminal has no writer left (EIO), or, once the
    // program has ended, until it is quiet: a helper that the program
    // started (Wine's services) may keep the terminal open for ever.
    Bytes got;
    char buf[4096];
    bool ended = false;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break; // EIO once the program has gone
            got.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        // Checked only after a poll that found nothing: output still waiting when the program ends
        // is read first, and the loop stops at the next 100 ms of silence.
        if (ended)
            break;
        int ws = 0;
        ended = waitpid(pid, &ws, WNOHANG) == pid;
        // Marks the child as reaped, so that it is not waited for again below.
        if (ended)
            pid = -1;
    }
    close(master);
    if (pid > 0)
        exit_status(pid);
    // The terminal's line discipline turns LF into CR LF (Wine's console
    // adds a CR of its own), and Wine hides and shows the cursor.
    Bytes plain;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Both sequences are six bytes long; five are skipped here and the sixth by the loop's own
        // step. Every CR is dropped, including any that the program printed itself.
        if (got.compare(i, 6, "\x1b[?25l") == 0 || got.compare(i, 6, "\x1b[?25h") == 0)
            i += 5;
        else if (got[i] != '\r')
            plain += got[i];
    }
    return plain;
}

Scratch::Scratch()
{
    std::string base = env("TMPDIR");
    if (base.empty())
        base = "/tmp";
    std::string tmpl = base + "/kit-test-XXXXXX";
    // mkdtemp replaces the six X in tmpl itself, so the name is complete only after the call.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp");
    path = tmpl;
}

Scratch::~Scratch()
{
    std::error_code ec;
    // Tests make files read-only; give the owner back write access first.
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Setting permissions follows links, and could change a file outside the scratch
        // directory.
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // Errors go into ec and are ignored, as a destructor must not throw; a leftover folder does
    // not fail a test.
    fs::remove_all(path, ec);
}

void write_file(const std::string &path, const Bytes &data)
{
    fs::path p(path);
    if (p.has_parent_path())
        fs::create_directories(p.parent_path());
    std::FILE *f = std::fopen(path.c_str(), "wb");
    // fclose is checked too, since buffered bytes may reach the disk only then.
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
}

std::FILE *stream_of(const Bytes &b)
{
    std::FILE *f = std::tmpfile();
    std::fwrite(b.data(), 1, b.size(), f);
    std::rewind(f);
    return f;
}

Bytes contents(std::FILE *f)
{
    // Buffered writes go out before the rewind; afterwards the stream stands at its end.
    std::fflush(f);
    std::rewind(f);
    Bytes b;
    for (int c; (c = std::fgetc(f)) != EOF;)
        b += static_cast<char>(c);
    return b;
}

Bytes read_file(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw std::runtime_error("cannot read " + path);
    Bytes data;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    std::fclose(f);
    return data;
}

bool exists(const std::string &path)
{
    std::error_code ec;
    // Links are not followed, so a dangling link counts as existing. A path whose status cannot be
    // read counts as absent.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::vector<std::pair<std::string, Bytes>> snapshot(const std::string &dir)
{
    std::vector<std::pair<std::string, Bytes>> all;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        std::string rel = e.path().lexically_relative(dir).string(); // a link by its own name
        // A link to a regular file is recorded with the bytes of its target. Whatever is not a
        // regular file gets "<dir>", a FIFO too.
        all.emplace_back(rel, e.is_regular_file() ? read_file(e.path().string()) : Bytes("<dir>"));
    }
    // The walk has no fixed order; sorted lists can be compared directly.
    std::sort(all.begin(), all.end());
    return all;
}

// Goes through snapshot and so reads every file as well: one that cannot be read throws here too.
std::vector<std::string> names(const std::string &dir)
{
    std::vector<std::string> all;
    for (const auto &e : snapshot(dir))
        all.push_back(e.first);
    return all;
}

bool running_as_root() { return geteuid() == 0; }

} // namespace kit
