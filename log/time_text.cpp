#include "tpa/log/internal/time_text.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tpa::log {
namespace {

// The local calendar time of t and the ten-thousandths of its second.
struct LocalTime {
  std::tm tm{};
  int ten_thousandths = 0;
};

LocalTime ToLocal(Time t) {
  using namespace std::chrono;
  // Rounds down, not towards zero, so the fraction is never negative: 0.25 s before the epoch
  // becomes second -1 plus 0.75, printed as 7500.
  const auto seconds = floor<std::chrono::seconds>(t);
  LocalTime local;
  // Cut, not rounded: 123456789 ns is 123456 microseconds, giving 1234.
  local.ten_thousandths = static_cast<int>(duration_cast<microseconds>(t - seconds).count() / 100);
  const std::time_t tt = static_cast<std::time_t>(seconds.time_since_epoch().count());
  if (::localtime_r(&tt, &local.tm) == nullptr) local.tm = std::tm{};  // out of the C library's range
  return local;
}

std::string Offset(long offset_seconds, bool colon) {
  const char sign = offset_seconds < 0 ? '-' : '+';
  // The sign is handled apart, so -12600 becomes 210 minutes and prints as -0330.
  const long minutes = std::labs(offset_seconds) / 60;
  char buf[48];
  std::snprintf(buf, sizeof buf, colon ? "%c%02ld:%02ld" : "%c%02ld%02ld", sign, minutes / 60, minutes % 60);
  return buf;
}

}  // namespace

std::string ZoneText(const char* abbreviation, long offset_seconds) {
  if (abbreviation != nullptr && *abbreviation != '\0') return abbreviation;
  return Offset(offset_seconds, false);
}

std::string ConsoleTime(Time t) {
  const LocalTime local = ToLocal(t);
  const std::tm& tm = local.tm;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%04d ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, local.ten_thousandths);
  return buf + ZoneText(tm.tm_zone, tm.tm_gmtoff);
}

std::string Rfc3339Time(Time t) {
  const std::tm tm = ToLocal(t).tm;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf + (tm.tm_gmtoff == 0 ? std::string("Z") : Offset(tm.tm_gmtoff, true));
}

}  // namespace tpa::log
