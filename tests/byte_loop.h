// The block loop a byte at a time: the model that the patch format's
// windows are held to.
#pragma once

#include "harness.h"

#include <cstddef>

namespace kit {

// The block loop a byte at a time, the model the windows are held to: each
// block's bytes in turn, as far as the first readable bytes of the patch
// go, a gap past the target's end left as zeros; cut: they ended inside
// a block's data.
inline Bytes byte_loop(Bytes target, const Bytes &patchf, std::size_t readable, bool &cut)
{
    cut = false;
    for (std::size_t at = 0; at + 6 <= readable;) {
        auto u = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(patchf[at + i])); };
        std::size_t off = u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24, len = u(4) | u(5) << 8;
        at += 6;
        for (std::size_t i = 0; i < len; ++i, ++at) {
            if (at == readable) {
                cut = true;
                return target;
            }
            if (target.size() <= off + i)
                target.resize(off + i + 1, '\0');
            target[off + i] = patchf[at];
        }
    }
    return target;
}

} // namespace kit
