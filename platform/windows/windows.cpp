// The platform layer on Windows: wide-character file names, the console
// written as UTF-16, the read-only attribute, 64-bit positions.

#include "cmdline.h"
#include "console.h"
#include "files.h"
#include "host.h"
#include "lock.h"
#include "seam.h"

#include <cerrno>
#include <conio.h>
#include <csignal>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <vector>
#include <windows.h>

#include <shellapi.h>

namespace plat {
namespace {

// Asks for the length first, then converts. The length of s is passed explicitly, so n counts no
// terminator and w holds just the text: "é" in UTF-8 is two bytes and gives n = 1.
std::wstring widen(const std::string &s, unsigned codepage = CP_UTF8)
{
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
    if (s.empty())
        return {};
    int n = MultiByteToWideChar(codepage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codepage, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const wchar_t *w, unsigned codepage)
{
    // No "best fit": a character the code page lacks shows as '?', never
    // as a look-alike (é as e) that names something else.
    DWORD flags = codepage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    // With length -1 the text ends at its NUL, and n counts that NUL: L"ab" gives n = 3 and a
    // string of two bytes. The second call writes all n bytes, its NUL landing on the terminator
    // the string already has.
    int n = WideCharToMultiByte(codepage, flags, w, -1, nullptr, 0, nullptr, nullptr);
    // 0 is a failed conversion and 1 an empty text; both come back as an empty string.
    if (n <= 1)
        return {};
    std::string s(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(codepage, flags, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

// The console behind f, or nullptr when f goes to a file or a pipe.
HANDLE console_of(std::FILE *f)
{
    // GetConsoleMode succeeds on console handles alone, so it serves as the test; NUL, files and
    // pipes fail it.
    auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    DWORD mode;
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode))
        return nullptr; // redirected: not an error
    return h;
}

int to_console(std::FILE *f, HANDLE h, const std::wstring &w)
{
    std::fflush(f); // keep the order of what went out through the stream
    DWORD done = 0;
    return WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &done, nullptr) ? 0 : -1;
}

int to_stream(std::FILE *f, const std::string &bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() ? 0 : -1;
}

FileId id_of(HANDLE h)
{
    FileId id;
    BY_HANDLE_FILE_INFORMATION info;
    // On failure the caller gets the id as constructed; valid is set only after the query has
    // succeeded.
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info))
        return id;
    id.dev = info.dwVolumeSerialNumber;
    // The index comes in two 32-bit halves: high 1 and low 2 give 0x100000002. The cast comes
    // before the shift because shifting a 32-bit value by 32 is undefined.
    id.ino = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.valid = true;
    // A folder's handle is of type disk too, so the attribute has to rule it out.
    id.regular = GetFileType(h) == FILE_TYPE_DISK && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    id.links = info.nNumberOfLinks;
    return id;
}

} // namespace

namespace host {

int write_text(std::FILE *f, const std::string &cp866)
{
    // The console takes UTF-16, so the text is converted from code page 866; a file or a pipe gets
    // the bytes unchanged.
    if (HANDLE h = console_of(f))
        return to_console(f, h, widen(cp866, 866));
    return to_stream(f, cp866);
}

int write_arg(std::FILE *f, const std::string &arg)
{
    if (HANDLE h = console_of(f))
        return to_console(f, h, widen(arg));
    // A file or a pipe gets code page 866, as the messages around it.
    return to_stream(f, narrow(widen(arg).c_str(), 866));
}

} // namespace host

int write_utf8(std::FILE *f, const std::string &utf8)
{
    // Redirected output stays UTF-8 here, unlike write_arg, which turns it into code page 866.
    if (HANDLE h = console_of(f))
        return to_console(f, h, widen(utf8));
    return to_stream(f, utf8);
}

bool is_terminal(std::FILE *f) { return console_of(f) != nullptr; }

// Prompts and hides the typing only when in is a console; from a file or a pipe it takes a line
// through read_line, without a prompt. At a console the result is false if the input ended before
// Enter, though password then still holds what was typed.
bool read_password(std::FILE *in, std::FILE *err, const char *prompt, std::string &password)
{
    password.clear();
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(in)));
    DWORD mode;
    if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
        // Typed in the console: its characters, in UTF-8 as elsewhere.
        std::fputs(prompt, err);
        std::fflush(err);
        // Line input lets the user correct the line before Enter hands it over. The loop below has
        // no return in it, so the old mode is put back however the reading ends.
        SetConsoleMode(h, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
        std::wstring typed;
        wchar_t c;
        DWORD n = 0;
        bool ended = false;
        // One UTF-16 unit per call. Enter arrives as CR LF: the CR is dropped and the LF ends the
        // loop. A character made of two units is put together when narrow converts the whole text.
        while (ReadConsoleW(h, &c, 1, &n, nullptr) && n == 1) {
            if (c == L'\n') {
                ended = true;
                break;
            }
            if (c != L'\r')
                typed += c;
        }
        SetConsoleMode(h, mode);
        // With echo off, Enter did not move the cursor to a new line either.
        std::fputs("\n", err);
        password = narrow(typed.c_str(), CP_UTF8);
        SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
        return ended;
    }
    return read_line(in, password);
}

// The cut to 32 bits wraps after about 49.7 days. An unsigned difference of two readings stays
// right across the wrap: 5 - 0xFFFFFFFB is 10.
std::uint32_t now_ms() { return static_cast<std::uint32_t>(GetTickCount64()); }

std::FILE *null_sink() { return std::fopen("NUL", "wb"); }

// Windows has no call that starts a file's copy to the disk without
// waiting for it; FlushFileBuffers at the end does it all.
std::int64_t write_behind(std::FILE *, std::int64_t from, std::int64_t) { return from; }
int write_behind_end(std::FILE *) { return 0; }

std::FILE *scratch_file()
{
    // The C runtime's tmpfile() makes its file in the root of the drive,
    // which an ordinary user may not write: the user's own folder instead.
    wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    // A result above MAX_PATH is the size GetTempPathW would have needed, not a length.
    // GetTempFileNameW with 0 picks a free name and creates the file, so the name is already taken
    // when _wfopen opens it below.
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(dir, L"vqk", 0, name) == 0) {
        errno = EACCES;
        return nullptr;
    }
    return _wfopen(name, L"w+bTD"); // T: kept in memory if it can be, D: removed at close
}

void binary_mode(std::FILE *f)
{
    // The C runtime translates line ends as the buffer is written out, so text already in it has
    // to leave before the mode changes.
    std::fflush(f);
    _setmode(_fileno(f), _O_BINARY);
}

void limit_fails_writes() {}

// Has to run before other files are opened: a file could otherwise get the descriptor of a closed
// standard stream, and messages would land in it. Such a stream is noted for was_closed and then
// opened on NUL.
void guard_standard_streams()
{
    std::FILE *const streams[] = {stdin, stdout, stderr};
    for (int i = 0; i < 3; ++i) {
        int fd = _fileno(streams[i]);
        // _fileno gives a negative number for a stream without a descriptor; testing that first
        // keeps it away from _get_osfhandle.
        if (fd < 0 || _get_osfhandle(fd) == -1) {
            note_closed(i);
            freopen("NUL", i == 0 ? "rb" : "wb", streams[i]);
        }
    }
}

// Builds the arguments anew from the wide command line, as the C runtime's argv is in the ANSI
// code page and loses characters outside it. The static vectors own the strings, so argv stays
// valid until the next call. If the split fails, argc and argv stay as they were.
void utf8_args(int &argc, char **&argv)
{
    static std::vector<std::string> args;
    static std::vector<char *> ptrs;
    int n = 0;
    wchar_t **w = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!w)
        return;
    args.clear();
    for (int i = 0; i < n; ++i)
        args.push_back(narrow(w[i], CP_UTF8));
    LocalFree(w);
    // The pointers are taken once args is complete: a push_back that moves the strings would leave
    // earlier pointers dangling.
    ptrs.clear();
    for (auto &a : args)
        ptrs.push_back(a.data());
    // Keeps C's rule that argv[argc] is null; argc does not count it.
    ptrs.push_back(nullptr);
    argc = n;
    argv = ptrs.data();
}

void pause_if_alone(std::FILE *con, const char *prompt)
{
    // GetConsoleProcessList returns the full count even when the array is too small, so two places
    // are enough to tell one process from several.
    DWORD list[2];
    DWORD mode;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    bool in_console = in != INVALID_HANDLE_VALUE && in != nullptr && GetConsoleMode(in, &mode);
    // Wine's ntdll exports this function; that of Windows does not.
    bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (!wants_pause(GetConsoleProcessList(list, 2), in_console, console_of(stdout) != nullptr, wine))
        return;
    say(con, prompt);
    std::fflush(con);
    // Keys pressed while the program ran must not end the wait at once.
    FlushConsoleInputBuffer(in);
    _getch();
}

std::string host_path(const char *dospath) { return dospath; } // the file system is DOS's own kind

namespace {

// f when it is open on a regular file; else closed, and nullptr.
std::FILE *regular_only(std::FILE *f)
{
    // Lets callers pass the result of _wfopen straight in: a failed open goes through with its
    // errno untouched.
    if (!f)
        return nullptr;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    if (GetFileType(h) == FILE_TYPE_DISK)
        return f;
    std::fclose(f);
    // Set after fclose, which may change errno itself. update_refusal turns ENODEV into
    // not_regular.
    errno = ENODEV;
    return nullptr;
}

} // namespace

std::FILE *open_update(const std::string &path)
{
    std::wstring w = widen(path);
    DWORD attr = GetFileAttributesW(w.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
        errno = EACCES;
        return nullptr;
    }
    // Unbuffered, as install writes whole windows of the file and reads
    // them by position (read_at).
    std::FILE *f = regular_only(_wfopen(w.c_str(), L"r+b"));
    // setvbuf has to come before any other operation on the stream, hence before the seam may wrap
    // it.
    if (f)
        std::setvbuf(f, nullptr, _IONBF, 0);
    return hooked(f, path, "r+b");
}

bool refused_for_link(const std::string &) { return false; } // the system follows links, for one user

// Finds why open_update failed, from the errno e it left; call it before anything else can change
// _doserrno. The file's attributes are asked before the general codes, because a missing
// privilege, a folder and a read-only file can all show as EACCES.
Refusal update_refusal(const std::string &path, int e)
{
    // The system's own reason, which the C library's errno folds into
    // EACCES, is still in _doserrno.
    unsigned long os = _doserrno;
    if (e == EMFILE || e == ENFILE)
        return Refusal::too_many_files;
    if (os == ERROR_WRITE_PROTECT)
        return Refusal::read_only_disk;
    DWORD attr = GetFileAttributesW(widen(path).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) {
        DWORD last = GetLastError();
        return last == ERROR_FILE_NOT_FOUND || last == ERROR_PATH_NOT_FOUND ? Refusal::missing : Refusal::other;
    }
    if (attr & FILE_ATTRIBUTE_DIRECTORY)
        return Refusal::not_regular;
    if (attr & FILE_ATTRIBUTE_READONLY)
        return Refusal::read_only;
    // Has to precede the EACCES test: a file held open by another program also gives EACCES, and
    // would be reported as no_permission.
    if (os == ERROR_SHARING_VIOLATION || os == ERROR_LOCK_VIOLATION)
        return Refusal::in_use;
    if (e == EACCES)
        return Refusal::no_permission;
    if (e == ENODEV)
        return Refusal::not_regular;
    return Refusal::other;
}

std::FILE *open_read_regular(const std::string &path)
{
    std::wstring w = widen(path);
    DWORD attr = GetFileAttributesW(w.c_str());
    // The C runtime reports a folder as EACCES; asking first gives the caller EISDIR instead.
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return nullptr;
    }
    return hooked(regular_only(_wfopen(w.c_str(), L"rb")), path, "rb");
}

FileLock::~FileLock()
{
    // -1 is the value for no lock held. Windows drops a handle's locks when the handle is closed,
    // so no unlock call is needed.
    if (handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle)); // lets the lock go
}

// The bytes this user may still write in path's folder, or -1 when the system does not tell.
std::int64_t disk_room(const std::string &path)
{
    std::string dir, base;
    host::split_path(path, "/\\", dir, base);
    ULARGE_INTEGER room;
    if (!GetDiskFreeSpaceExW(widen(dir).c_str(), &room, nullptr, nullptr))
        return -1;
    // Capped, since a larger value would turn negative in the cast and look like the -1 above.
    return room.QuadPart > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(room.QuadPart);
}

LockHolder lock_holder(const std::string &) { return {}; } // the system names no holder

// locked hands the open handle to lock, whose destructor closes it; the other results close it
// here or never had one. Pass a lock that holds nothing, as its handle is overwritten. unlocked
// means that no lock could be tried or the attempt failed for a reason other than another holder,
// so waiting would not help.
Locked lock_file(const std::string &path, int wait_ms, FileLock &lock)
{
    // Sharing everything, deletion too, leaves others able to write, rename or remove the file
    // while the handle is open.
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Locked::unlocked;
    // Tries once before any waiting, then every 100 ms. With wait_ms = 250 the tries come at 0,
    // 100, 200 and 300, and the last one gives busy; with 0 there is a single try.
    for (int waited = 0;; waited += 100) {
        OVERLAPPED far_past_end{};
        // Windows enforces byte locks against ordinary reads and writes, so the one byte locked
        // lies at 0xFFFFFFF000000000, far beyond any data. It keeps out those who lock the same
        // byte and leaves the contents usable.
        far_past_end.OffsetHigh = 0xFFFFFFF0u;
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &far_past_end)) {
            lock.handle = reinterpret_cast<std::intptr_t>(h);
            return Locked::locked;
        }
        DWORD e = GetLastError();
        if (e != ERROR_LOCK_VIOLATION || waited >= wait_ms) {
            CloseHandle(h);
            return e == ERROR_LOCK_VIOLATION ? Locked::busy : Locked::unlocked;
        }
        Sleep(100);
    }
}

std::string program_dir(const char *)
{
    // 32768 units hold the longest path Windows allows. A path that did not fit is cut and n
    // equals the buffer's size, which counts as failure below.
    std::wstring w(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, w.data(), static_cast<DWORD>(w.size()));
    if (n == 0 || n >= w.size())
        return {};
    w.resize(n);
    std::string dir, base;
    host::split_path(narrow(w.c_str(), CP_UTF8), "\\/", dir, base);
    return dir;
}

bool entry_exists(const std::string &path)
{
    if (GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    // Only a clear "not found" means no. Any other error, such as access denied, counts as
    // existing, so that a name is not taken for free on a guess.
    DWORD e = GetLastError();
    return e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND;
}

std::FILE *open_read(const std::string &path) { return hooked(_wfopen(widen(path).c_str(), L"rb"), path, "rb"); }

int host::seek64(std::FILE *f, std::int64_t pos) { return _fseeki64(f, pos, SEEK_SET); }

// Returns the count read, less than n at the end of the file, -1 on an error, and -2 when the
// stream has no descriptor, which tells plat::read_at to use fread. It goes past the stream's
// buffer, so bytes still waiting there are not seen.
std::int64_t host::read_at(std::FILE *f, std::int64_t pos, unsigned char *buf, std::size_t n)
{
    int fd = _fileno(f);
    if (fd < 0)
        return -2;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    std::size_t got = 0;
    while (got < n) {
        // By position; the stream seeks again before its next write.
        OVERLAPPED at{};
        auto p = static_cast<std::uint64_t>(pos) + got;
        // The 64-bit position goes in as two halves: 0x100000005 becomes Offset 5 and OffsetHigh
        // 1.
        at.Offset = static_cast<DWORD>(p);
        at.OffsetHigh = static_cast<DWORD>(p >> 32);
        DWORD k = 0;
        // ReadFile counts in 32 bits, so a large request goes in pieces of at most 1 GiB: 2.5 GiB
        // takes reads of 1, 1 and 0.5.
        DWORD want = n - got > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n - got);
        if (!ReadFile(h, buf + got, want, &k, &at)) {
            // With an explicit position, reading at the end fails with this error instead of
            // giving 0 bytes. It is a short read, not a fault.
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            errno = EIO;
            return -1;
        }
        if (k == 0)
            break;
        got += k;
    }
    return static_cast<std::int64_t>(got);
}

FileId file_id(std::FILE *f)
{
    // Looks through the seam's wrapper to the real stream, whose descriptor leads to the file.
    return id_of(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(seam ? seam->real(f) : f))));
}

FileId file_id(const std::string &path)
{
    // Asking for attributes alone works even while another program has the file open without
    // sharing. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened at all.
    HANDLE h =
        CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FileId id = id_of(h);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return id;
}

namespace host {

// Returns the error number itself, 0 for success, rather than setting errno. A name that does not
// exist yet is no error: its attributes are invalid, so the tests on them let it pass.
int place_of(const std::string &name, Place &place)
{
    if (name.empty())
        return ENOENT;
    if (names_folder(name, "/\\")) { // the system would take "dir\\." for "dir"
        place.why = "names a folder, not a file; name a file in it";
        return EISDIR;
    }
    std::wstring w = widen(name);
    DWORD attr = GetFileAttributesW(w.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY))
        return EISDIR;
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY))
        return EACCES; // read-only means read-only, as for install
    // Access 0 asks neither to read nor to write; the handle serves only to learn what kind of
    // thing the name stands for.
    HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        place.direct = GetFileType(h) != FILE_TYPE_DISK; // NUL, CON, a pipe
        CloseHandle(h);
    }
    split_path(name, "\\/", place.dir, place.base);
    std::wstring full(32768, L'\0');
    DWORD n = GetFullPathNameW(widen(place.dir).c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // GetFullPathNameW gives 0 on failure and the size needed when the buffer is too small; both
    // leave full empty, and place.dir is used as it stands. Otherwise target is absolute and no
    // longer depends on the current folder.
    full.resize(n > 0 && n < 32768 ? n : 0);
    place.target = (full.empty() ? place.dir : narrow(full.c_str(), CP_UTF8)) + "\\" + place.base;
    return 0;
}

void release(Place &) {}

std::FILE *open_direct(const std::string &name, const Place &)
{
    return hooked(_wfopen(widen(name).c_str(), L"wb"), name, "wb");
}

namespace {

// A name beside path, not yet taken, made by make (which fails with
// EEXIST when it is): the name, or empty.
template <class Make> std::string beside(const std::string &dir, Make make)
{
    // Time and process number make clashes between processes unlikely, and calls separates calls
    // within one tick. What guarantees a free name is make, which must refuse an existing one.
    unsigned seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    static unsigned calls = 0;
    seed += ++calls * 104729u;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        // Six hex digits: seed 0x10 gives "000010", then 0x10 + 7919 gives "001eff". The 100 tries
        // give 100 different names.
        std::snprintf(suffix, sizeof suffix, "%06x", (seed + static_cast<unsigned>(attempt) * 7919u) & 0xFFFFFF);
        std::string name = dir + "\\.veqkit-" + suffix;
        if (make(name))
            return name;
        // Another name would not cure any other error, so make has to leave errno set whenever it
        // fails.
        if (errno != EEXIST)
            break;
    }
    return {};
}

} // namespace

std::FILE *create_temp(Place &place, std::string &tmp)
{
    std::FILE *f = nullptr;
    tmp = beside(place.dir, [&](const std::string &name) {
        // _O_EXCL makes the test and the creation one step, so two programs cannot both get the
        // same name.
        int fd = _wopen(widen(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0)
            return false;
        f = _fdopen(fd, "wb");
        if (!f) {
            // Undoes the creation, so no empty file stays behind. errno is set last because these
            // calls may change it; not being EEXIST, it also ends the search in beside.
            _close(fd);
            _wremove(widen(name).c_str());
            errno = EMFILE;
        }
        return f != nullptr;
    });
    return tmp.empty() ? nullptr : hooked(f, tmp, "wb");
}

int sync_file(std::FILE *f)
{
    // FlushFileBuffers knows nothing of the stream's own buffer; flush_to_disk empties that with
    // fflush before it calls this. A stream with no handle has nothing to sync and counts as done.
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(seam ? seam->real(f) : f)));
    if (h == INVALID_HANDLE_VALUE || FlushFileBuffers(h))
        return 0;
    errno = EIO;
    return -1;
}

// ReplaceFileW keeps the replaced file's attributes and security
// descriptor; nothing to do before it.
int finish_temp(std::FILE *, Place &) { return 0; }

namespace {

int replace_path(const std::string &tmp, const std::string &path)
{
    std::wstring wt = widen(tmp), wp = widen(path);
    // ReplaceFileW needs an existing target, hence the test. When there is none, or it fails, the
    // plain move below takes over; the file then keeps tmp's own attributes.
    if (GetFileAttributesW(wp.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ReplaceFileW(wp.c_str(), wt.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return 0;
    if (MoveFileExW(wt.c_str(), wp.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    errno = EACCES;
    return -1;
}

} // namespace

int replace_file(const std::string &tmp, const Place &place) { return replace_path(tmp, place.target); }

// Puts tmp in place and gives in backup the old file's second name, for put_back. After success an
// empty backup means there was no old file. On failure backup is empty too, and tmp is left to the
// caller.
int swap_in(const std::string &tmp, const Place &place, std::string &backup)
{
    // The old file keeps a second name until every output is in place.
    backup.clear();
    const std::wstring target = widen(place.target);
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        backup = beside(place.dir, [&](const std::string &name) {
            // A hard link copies no data but works only within one volume, which is why the name
            // is made in the target's own folder.
            if (CreateHardLinkW(widen(name).c_str(), target.c_str(), nullptr))
                return true;
            errno = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
            return false;
        });
        // Without a way back nothing is replaced; the target is still as it was.
        if (backup.empty())
            return -1;
    }
    if (replace_path(tmp, place.target) == 0)
        return 0;
    if (!backup.empty())
        _wremove(widen(backup).c_str());
    backup.clear();
    return -1;
}

int put_back(const std::string &backup, const Place &place)
{
    // An empty backup means that swap_in found no file there, so undoing it is to remove the new
    // one.
    return backup.empty() ? _wremove(widen(place.target).c_str()) : replace_path(backup, place.target);
}

int remove_temp(const std::string &tmp, const Place &) { return _wremove(widen(tmp).c_str()); }

void unlink_now(int, const char *path) { _wremove(widen(path).c_str()); }

void catch_signals(void (*handler)(int))
{
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
}

void pass_on(int sig)
{
    // With the handler still set, raise would enter it again instead of ending the program.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void hold_signals(bool) {}

void hold_reserved(bool) {}

} // namespace host

int remove_file(const std::string &path) { return _wremove(widen(path).c_str()); }

} // namespace plat
