// The packed date and time of a DOS file (the form of 5700h and 5701h): the
// date is (year - 1980) << 9 | month << 5 | day, the time hour << 11 |
// minute << 5 | seconds / 2. Hosts that keep a file's time in a calendar of
// their own unpack it here.
#pragma once
#include <stdint.h>

namespace kv {

struct DosStamp {
  uint16_t date, time;
};

struct DosFields {
  int year, month, day;  // month and day from 1
  int hour, minute, second;
};

constexpr DosStamp PackDosStamp(const DosFields& f) {
  return {static_cast<uint16_t>((f.year - 1980) << 9 | f.month << 5 | f.day),
          static_cast<uint16_t>(f.hour << 11 | f.minute << 5 | f.second / 2)};
}

constexpr DosFields UnpackDosStamp(DosStamp s) {
  return {1980 + (s.date >> 9), (s.date >> 5) & 15, s.date & 31, s.time >> 11, (s.time >> 5) & 63, (s.time & 31) * 2};
}

}  // namespace kv
