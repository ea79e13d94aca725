// Local time as the C library gives it, read by the installer itself (it
// carries no C library): the zone is `TZ` (a zone name, `:` and a path, or a
// rule such as `CET-1CEST,M3.5.0,M10.5.0/3`), else /etc/localtime, else UTC.
// Zone files are TZif (version 1, and 2 and later with their rule for the
// times after the last transition), read as hostile input: a bounded read,
// every count checked against the bytes there are. Leap seconds are not
// counted (as in every zone file but the "right" ones).
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace kv {

struct CivilTime {
  int year, month, day;  // month and day from 1
  int hour, minute, second;
};

// Days from 1 January 1970 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int year, int month, int day);

// A day of a rule: `Jn` (1 to 365, no 29 February), `n` (0 to 365) or
// `Mm.w.d` (day d of week w of month m, week 5 the last), at `time`
// seconds after local midnight.
struct RuleDay {
  char kind;  // 'J', 'D' or 'M'
  int a, b, c;
  int32_t time;
};

// A rule of the POSIX form: offsets east of UTC in seconds, and when
// daylight-saving time starts (in local standard time) and ends (in local
// daylight-saving time).
struct ZoneRule {
  int32_t standard, daylight;
  bool has_daylight;
  RuleDay start, end;
};
bool ParseZoneRule(const char* text, ZoneRule* rule);
int32_t RuleOffset(const ZoneRule& rule, int64_t utc);

// A zone: a zone file's transitions, its rule, or UTC when it has neither.
struct Zone {
  static const int kFileRoom = 16384;  // four times the largest zone file of today
  uint8_t file[kFileRoom];
  // Where the file's transitions (of time_bytes each), their types and the
  // types' records start; no file when type_count is 0.
  int times_at, types_at, infos_at;
  int time_bytes, time_count, type_count;
  bool has_rule;
  ZoneRule rule;
};

// Takes the zone file in zone->file (`size` bytes); false, and no file,
// when it is not a valid one.
bool TakeZoneFile(size_t size, Zone* zone);
// The zone that `tz` names (as the TZ variable gives it; null when unset).
void LoadZone(const char* tz, Zone* zone);

// Seconds east of UTC at a moment.
int32_t UtcOffset(const Zone& zone, int64_t utc);
// The moment of a local time (as mktime finds it, daylight-saving time
// taken from the zone).
int64_t ToUtc(const Zone& zone, const CivilTime& local);

// The process's zone, read once from the environment, and a local time in it.
void LoadLocalZone();
int64_t LocalToUtc(const CivilTime& local);

}  // namespace kv
