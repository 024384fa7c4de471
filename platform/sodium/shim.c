/* What the part of libsodium that the Windows and web builds compile
 * (BLAKE2b, cmake/sodium.cmake) asks of the rest of the library, which
 * they do not build: a wipe that the compiler keeps, and the two calls
 * that only a misuse or an unused key maker would reach. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void sodium_memzero(void *const pnt, const size_t len)
{
    volatile unsigned char *volatile p = (volatile unsigned char *volatile)pnt;
    size_t i = 0;
    while (i < len)
        p[i++] = 0U;
}

void sodium_misuse(void)
{
    fputs("libsodium: misused\n", stderr);
    abort();
}

void randombytes_buf(void *const buf, const size_t size)
{
    (void)buf;
    (void)size;
    fputs("libsodium: no random bytes in this build\n", stderr);
    abort();
}
