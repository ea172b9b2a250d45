/*
 * Splits a time point into whole seconds and nanoseconds, formats the seconds as a UTC date and
 * time, and adds the shortest exact fraction.
 */
#include "support/time.h"

#include <ctime>

#include <fmt/format.h>

namespace tessivo {

std::string format_rfc3339(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(when.time_since_epoch());
  // The cast truncates toward zero. Half a second before 1970 gives 0 s and -500,000,000 ns,
  // corrected below to -1 s and 500,000,000 ns, which prints as 1969-12-31T23:59:59.500+00:00.
  auto secs = duration_cast<seconds>(since_epoch);
  auto nanos = (since_epoch - secs).count();
  if (nanos < 0) {  // times before 1970: the fraction counts forward from the earlier second
    nanos += 1'000'000'000;
    secs -= seconds(1);
  }
  const std::time_t t = secs.count();
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0)
      out += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0)
      out += fmt::format(".{:06}", nanos / 1'000);
    else
      out += fmt::format(".{:09}", nanos);
  }
  out += "+00:00";
  return out;
}

std::string format_rfc3339() { return format_rfc3339(std::chrono::system_clock::now()); }

}  // namespace tessivo
