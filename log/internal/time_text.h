// Time layouts for log lines: the console form "YYYY-MM-DD hh:mm:ss.ffff ZONE"
// (also used by JSON lines) and RFC 3339, both in the local time zone.
#pragma once

#include <chrono>
#include <string>

namespace tpa::log {

using Time = std::chrono::system_clock::time_point;

// A function that prints a point in time.
using TimeLayout = std::string (*)(Time);

// "2024-05-01 12:30:05.1234 UTC": four digits of the second's fraction, cut
// rather than rounded; the zone's abbreviation, or its offset as +hhmm.
std::string ConsoleTime(Time t);

// "2024-05-01T12:30:05Z", or with the offset as +hh:mm outside UTC.
std::string Rfc3339Time(Time t);

// The zone part of a console time: the abbreviation when there is one, else
// the offset from UTC as a sign and four digits (hhmm).
std::string ZoneText(const char* abbreviation, long offset_seconds);

}  // namespace tpa::log
