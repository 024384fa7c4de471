// The smallest patch the format allows, by a plain quadratic search: the
// reference that the tests and the fuzz target hold mkpatch to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kit {

// The smallest patch size: every grouping of consecutive runs into
// stretches, each stretch costing its length and a header per block.
inline std::uint64_t smallest(const std::string &orig, const std::string &mod, std::uint64_t limit)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    for (std::size_t i = 0; i < mod.size(); ++i) {
        if (i < orig.size() && orig[i] == mod[i])
            continue;
        if (!runs.empty() && runs.back().second == i)
            ++runs.back().second;
        else
            runs.push_back({i, i + 1});
    }
    std::vector<std::uint64_t> best(runs.size() + 1, 0);
    for (std::size_t k = 1; k <= runs.size(); ++k) {
        best[k] = UINT64_MAX;
        for (std::size_t j = 1; j <= k; ++j) {
            std::uint64_t len = runs[k - 1].second - runs[j - 1].first;
            best[k] = std::min(best[k], best[j - 1] + len + 6 * ((len + limit - 1) / limit));
        }
    }
    return best.back();
}

} // namespace kit
