#include "hosts/posix/local_time.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "hosts/posix/host_dos.h"
#include "hosts/posix/sys.h"

namespace kv {

namespace {

const int kDay = 86400;
const char kZoneFolder[] = "/usr/share/zoneinfo";
const char kSystemZone[] = "/etc/localtime";

bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && IsLeap(year));
}

// The year a moment falls in, in UTC.
int YearOf(int64_t utc) {
  int64_t days = utc / kDay - (utc % kDay < 0);
  int year = static_cast<int>(1970 + days * 400 / 146097);
  while (DaysFromCivil(year + 1, 1, 1) <= days) ++year;
  while (DaysFromCivil(year, 1, 1) > days) --year;
  return year;
}

// --- The rule text ---------------------------------------------------------

struct Text {
  const char* at;
  bool Digit() const { return *at >= '0' && *at <= '9'; }
  // A number of up to `most`; false when there is none or it is larger.
  bool Number(int most, int* value) {
    if (!Digit()) return false;
    *value = 0;
    while (Digit()) {
      *value = *value * 10 + (*at++ - '0');
      if (*value > most) return false;
    }
    return true;
  }
  bool Take(char c) { return *at == c && (++at, true); }
};

// A zone's abbreviation: three or more letters, or anything but `>` within
// `<` and `>`.
bool SkipName(Text* t) {
  const char* start = t->at;
  if (t->Take('<')) {
    while (*t->at && *t->at != '>') ++t->at;
    return t->at - start >= 4 && t->Take('>');
  }
  while ((*t->at | 0x20) >= 'a' && (*t->at | 0x20) <= 'z') ++t->at;
  return t->at - start >= 3;
}

// [+-]hh[:mm[:ss]], hours up to 167 (a rule's time may pass a day).
bool ParseSeconds(Text* t, int32_t* seconds) {
  bool negative = t->Take('-');
  if (!negative) t->Take('+');
  int hours, minutes = 0, secs = 0;
  if (!t->Number(167, &hours)) return false;
  if (t->Take(':') && (!t->Number(59, &minutes) || (t->Take(':') && !t->Number(59, &secs)))) return false;
  *seconds = (hours * 60 + minutes) * 60 + secs;
  if (negative) *seconds = -*seconds;
  return true;
}

bool ParseDay(Text* t, RuleDay* day) {
  day->time = 2 * 3600;
  day->b = day->c = 0;
  if (t->Take('M')) {
    day->kind = 'M';
    if (!t->Number(12, &day->a) || day->a < 1 || !t->Take('.') || !t->Number(5, &day->b) || day->b < 1 ||
        !t->Take('.') || !t->Number(6, &day->c))
      return false;
  } else {
    day->kind = t->Take('J') ? 'J' : 'D';
    if (!t->Number(365, &day->a) || (day->kind == 'J' && day->a < 1)) return false;
  }
  return !t->Take('/') || ParseSeconds(t, &day->time);
}

// The moment (counted as if local time were UTC) at which a rule's day and
// time fall in `year`.
int64_t DayTime(int year, const RuleDay& day) {
  int64_t first = DaysFromCivil(year, 1, 1);
  int64_t date;
  if (day.kind == 'J') {
    date = first + day.a - 1 + (IsLeap(year) && day.a >= 60);
  } else if (day.kind == 'D') {
    date = first + day.a;
  } else {
    int64_t month_start = DaysFromCivil(year, day.a, 1);
    int weekday = static_cast<int>((month_start % 7 + 11) % 7);  // 1 January 1970 was a Thursday
    int mday = 1 + (day.c - weekday + 7) % 7 + (day.b - 1) * 7;
    while (mday > DaysInMonth(year, day.a)) mday -= 7;
    date = month_start + mday - 1;
  }
  return date * kDay + day.time;
}

// --- Zone files --------------------------------------------------------------

uint32_t Be32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) << 24 | at[1] << 16 | at[2] << 8 | at[3];
}

int64_t TimeAt(const Zone& zone, int i) {
  const uint8_t* at = zone.file + zone.times_at + i * zone.time_bytes;
  if (zone.time_bytes == 4) return static_cast<int32_t>(Be32(at));
  return static_cast<int64_t>(static_cast<uint64_t>(Be32(at)) << 32 | Be32(at + 4));
}

int32_t TypeOffset(const Zone& zone, int type) {
  return static_cast<int32_t>(Be32(zone.file + zone.infos_at + 6 * type));
}

bool TypeIsDaylight(const Zone& zone, int type) { return zone.file[zone.infos_at + 6 * type + 4] != 0; }

// One block of a zone file: its header at `at`, its data after it. The
// counts are checked against the bytes there are before anything is read.
bool TakeBlock(Zone* zone, size_t size, size_t at, int time_bytes, size_t* end) {
  const uint8_t* h = zone->file + at;
  if (size < at + 44 || Be32(h) != 0x545a6966) return false;  // "TZif"
  uint64_t isut = Be32(h + 20), isstd = Be32(h + 24), leaps = Be32(h + 28);
  uint64_t times = Be32(h + 32), types = Be32(h + 36), chars = Be32(h + 40);
  if (types == 0 || types > 256 || (isut != 0 && isut != types) || (isstd != 0 && isstd != types)) return false;
  uint64_t bytes = times * (time_bytes + 1) + types * 6 + chars + leaps * (time_bytes + 4) + isstd + isut;
  if (times > Zone::kFileRoom || chars > Zone::kFileRoom || leaps > Zone::kFileRoom || size - at - 44 < bytes)
    return false;
  zone->time_bytes = time_bytes;
  zone->time_count = static_cast<int>(times);
  zone->type_count = static_cast<int>(types);
  zone->times_at = static_cast<int>(at + 44);
  zone->types_at = static_cast<int>(zone->times_at + times * time_bytes);
  zone->infos_at = static_cast<int>(zone->types_at + times);
  for (int i = 0; i < zone->time_count; ++i) {
    if (zone->file[zone->types_at + i] >= types) return false;
  }
  *end = at + 44 + bytes;
  return true;
}

// The rule after the last transition, between two line feeds at the end
// of the file; none when the file has no rule.
void TakeFooter(Zone* zone, size_t at, size_t size) {
  char text[128];
  size_t n = 0;
  if (at >= size || zone->file[at] != '\n') return;
  for (++at; at < size && zone->file[at] != '\n' && n < sizeof text - 1; ++at) text[n++] = static_cast<char>(zone->file[at]);
  text[n] = 0;
  if (at < size && n > 0) zone->has_rule = ParseZoneRule(text, &zone->rule);
}

// A file, opened only when it is a regular file (a FIFO never blocks the
// run), read up to the zone's room; false when there is none.
bool ReadZoneFile(int dir, const char* name, Zone* zone) {
  Fd fd(sys::OpenAt(dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st;
  if (fd.get() < 0 || sys::StatAt(fd.get(), "", &st, AT_EMPTY_PATH) != 0 || !S_ISREG(st.st_mode)) return false;
  ssize_t size = ReadFully(fd.get(), zone->file, sizeof zone->file);
  return size > 0 && TakeZoneFile(static_cast<size_t>(size), zone);
}

Zone local_zone;

}  // namespace

int64_t DaysFromCivil(int year, int month, int day) {
  // Years from March, so that the leap day ends one.
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t year_of_era = year - era * 400;
  int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

bool ParseZoneRule(const char* text, ZoneRule* rule) {
  Text t = {text};
  int32_t west;
  if (!SkipName(&t) || !ParseSeconds(&t, &west)) return false;
  // The text gives hours west of UTC.
  rule->standard = rule->daylight = -west;
  rule->has_daylight = *t.at != 0;
  if (!rule->has_daylight) return true;
  if (!SkipName(&t)) return false;
  rule->daylight = rule->standard + 3600;
  if (*t.at && *t.at != ',') {
    if (!ParseSeconds(&t, &west)) return false;
    rule->daylight = -west;
  }
  // The C library's rule where the text gives none: the United States'.
  if (!*t.at) t.at = ",M3.2.0,M11.1.0";
  return t.Take(',') && ParseDay(&t, &rule->start) && t.Take(',') && ParseDay(&t, &rule->end) && !*t.at;
}

int32_t RuleOffset(const ZoneRule& rule, int64_t utc) {
  if (!rule.has_daylight) return rule.standard;
  // Some 35000 years either way: as far as a year's number is of use (and
  // holds in an int).
  const int64_t far = int64_t{1} << 40;
  int year = YearOf(utc < -far ? -far : utc > far ? far : utc);
  int64_t start = DayTime(year, rule.start) - rule.standard;
  int64_t end = DayTime(year, rule.end) - rule.daylight;
  // A zone south of the equator has its summer across the new year.
  bool daylight = start < end ? utc >= start && utc < end : utc < end || utc >= start;
  return daylight ? rule.daylight : rule.standard;
}

bool TakeZoneFile(size_t size, Zone* zone) {
  size_t end;
  zone->has_rule = false;
  bool taken = TakeBlock(zone, size, 0, 4, &end);
  // Version 2 and later repeat the data with 64-bit times, then the rule.
  if (taken && zone->file[4] >= '2') {
    taken = TakeBlock(zone, size, end, 8, &end);
    if (taken) TakeFooter(zone, end, size);
  }
  if (!taken) zone->type_count = 0;
  return taken;
}

void LoadZone(const char* tz, Zone* zone) {
  zone->type_count = 0;
  zone->has_rule = false;
  if (tz && !*tz) return;  // set but empty: UTC
  const char* name = tz ? tz + (*tz == ':') : "";
  if (!*name) {
    ReadZoneFile(AT_FDCWD, kSystemZone, zone);
    return;
  }
  Fd folder(*name == '/' ? -1 : sys::OpenAt(AT_FDCWD, kZoneFolder, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (ReadZoneFile(*name == '/' ? AT_FDCWD : folder.get(), name, zone)) return;
  zone->has_rule = ParseZoneRule(name, &zone->rule);
}

int32_t UtcOffset(const Zone& zone, int64_t utc) {
  if (zone.type_count == 0) return zone.has_rule ? RuleOffset(zone.rule, utc) : 0;
  if (zone.time_count == 0 || utc < TimeAt(zone, 0)) {
    // Before the first transition: the first standard-time type, as the C
    // library takes it.
    int type = 0;
    while (type < zone.type_count && TypeIsDaylight(zone, type)) ++type;
    return TypeOffset(zone, type < zone.type_count ? type : 0);
  }
  int last = zone.time_count - 1;
  if (utc >= TimeAt(zone, last) && zone.has_rule) return RuleOffset(zone.rule, utc);
  int i = 0;
  while (i < last && TimeAt(zone, i + 1) <= utc) ++i;
  return TypeOffset(zone, zone.file[zone.types_at + i]);
}

int64_t ToUtc(const Zone& zone, const CivilTime& local) {
  int64_t as_utc = DaysFromCivil(local.year, local.month, local.day) * kDay + local.hour * 3600 +
                   local.minute * 60 + local.second;
  // The offset at the moment found: the second guess holds but within a
  // change of the clock's offset. A time that a change skipped is taken
  // with the offset from before it, as mktime takes it.
  int64_t guess = as_utc - UtcOffset(zone, as_utc);
  int64_t utc = as_utc - UtcOffset(zone, guess);
  if (utc != guess && as_utc - UtcOffset(zone, utc) != utc) return utc > guess ? utc : guess;
  return utc;
}

void LoadLocalZone() { LoadZone(getenv("TZ"), &local_zone); }

int64_t LocalToUtc(const CivilTime& local) { return ToUtc(local_zone, local); }

}  // namespace kv
