#pragma once
// Times as RFC 3339 text in UTC: date, "T", time to the second, a fraction only when the
// nanoseconds are not zero (3, 6 or 9 digits, the fewest that hold it exactly), and the offset
// always written "+00:00", never "Z". Every stored time has this one form, so such texts sort
// and compare in time order.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vo {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// The current wall-clock time at nanosecond resolution.
UtcTime utc_now();

// "2024-03-05T07:08:09+00:00", "2024-03-05T07:08:09.120+00:00", "…09.000001+00:00".
std::string format_rfc3339_utc(UtcTime time);

// Reads an RFC 3339 date and time with any offset ("Z", "+hh:mm", "-hh:mm"; "T" or a space
// between date and time; any number of fraction digits, kept to the nanosecond). Returns the
// instant, or nothing when the text is not such a time.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

}  // namespace vo
