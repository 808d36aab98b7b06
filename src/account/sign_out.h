#pragma once
// The older account file account.json in the data folder, which this program never creates.

#include <string_view>

namespace vo {

inline constexpr std::string_view kOlderAccountFileName = "account.json";

// Removes the members "accessToken" and "access_token" from account.json when it holds a JSON
// object, and writes the object back (pretty, two-space indentation, the members of every object
// sorted by name; atomically, 0600), also when neither member was there. A file that is missing,
// unreadable, not JSON or not an object is left as it is; a failed write is ignored.
void sign_out_cleanup();

}  // namespace vo
