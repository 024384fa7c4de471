// The floors of the designs the kit's programs run in, for the
// benchmarks; none of it is the kit's.
//   floor copy IN OUT     getc_unlocked -> putc_unlocked, nothing else
//   floor map IN OUT      the same through one 256-byte table
//   floor compare A B     64 KiB reads and memcmp, counting the runs of
//                         changed bytes (what a patch maker must find)
//   floor apply PATCH T   a patch file's blocks written into T with one
//                         fseeko and one fwrite a block (install's floor)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

int bytes(bool map, std::FILE *in, std::FILE *out)
{
    unsigned char table[256];
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<unsigned char>(c < 0x80 ? c : 0x20 + (c * 7) % 0x5F);
    for (int c; (c = getc_unlocked(in)) != EOF;)
        if (putc_unlocked(map ? table[c] : c, out) == EOF)
            return 1;
    return 0;
}

int compare(std::FILE *a, std::FILE *b)
{
    std::vector<unsigned char> x(1 << 16), y(1 << 16);
    std::uint64_t runs = 0;
    bool in_run = false;
    for (;;) {
        std::size_t na = std::fread(x.data(), 1, x.size(), a), nb = std::fread(y.data(), 1, y.size(), b);
        std::size_t n = na < nb ? na : nb;
        if (std::memcmp(x.data(), y.data(), n) != 0 || in_run) {
            for (std::size_t i = 0; i < n; ++i) {
                bool d = x[i] != y[i];
                runs += d && !in_run;
                in_run = d;
            }
        }
        if (nb < y.size())
            break;
    }
    std::printf("%llu runs\n", static_cast<unsigned long long>(runs));
    return 0;
}

int apply(std::FILE *patch, std::FILE *target)
{
    std::vector<unsigned char> data(65535);
    unsigned char h[6];
    while (std::fread(h, 1, 6, patch) == 6) {
        std::uint32_t off = h[0] | h[1] << 8 | h[2] << 16 | static_cast<std::uint32_t>(h[3]) << 24;
        std::size_t len = static_cast<std::size_t>(h[4] | h[5] << 8);
        if (std::fread(data.data(), 1, len, patch) != len || fseeko(target, static_cast<off_t>(off), SEEK_SET) != 0 ||
            std::fwrite(data.data(), 1, len, target) != len)
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    std::string_view mode = argv[1];
    bool two_in = mode == "compare" || mode == "apply";
    std::FILE *in = std::fopen(argv[2], "rb");
    // A target is written only, as install writes it: a stream that may
    // read would refill its buffer after every seek.
    int fd = mode == "apply" ? open(argv[3], O_WRONLY) : -1;
    std::FILE *out =
        mode == "apply" ? (fd >= 0 ? fdopen(fd, "wb") : nullptr) : std::fopen(argv[3], two_in ? "rb" : "wb");
    if (!in || !out)
        return 1;
    int rc = mode == "compare" ? compare(in, out) : mode == "apply" ? apply(in, out) : bytes(mode == "map", in, out);
    return rc == 0 && std::fclose(out) == 0 && std::fclose(in) == 0 ? 0 : 1;
}
