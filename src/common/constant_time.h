#pragma once
// Comparing secrets (the bridge's token, the sign-in challenge) without the time taken telling
// where the first difference is. Pure, any thread.

#include <string_view>

namespace vo {

// Equal byte for byte; the time taken depends only on the length of `expected`.
bool equals_in_constant_time(std::string_view expected, std::string_view given);

}  // namespace vo
