// Arbitrary bytes as a zone file (TZif), the file that TZ or /etc/localtime
// names: another user may hand it in through TZ. A file that is taken has
// its transitions, types and records within the bytes read, a type index
// for every transition below the count of types and the types' offsets
// within a day or so of UTC; every offset asked of it then comes from the
// file or from its rule. A refused file leaves UTC. The local time of the
// release date must come back as that date whatever the file says. Nothing
// may read out of bounds or loop without end.
#include <stddef.h>
#include <stdint.h>

#include <cstring>

#include "fuzz/fuzz_check.h"
#include "hosts/posix/local_time.h"

namespace kv {
namespace {

Zone zone;

int32_t Be32(const uint8_t* at) {
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) << 24 | at[1] << 16 | at[2] << 8 | at[3]);
}

// An offset that the zone may give: one of its types', or its rule's.
bool FromTheZone(bool taken, int64_t offset) {
  if (!taken) return offset == 0;
  for (int i = 0; i < zone.type_count; ++i) {
    if (offset == Be32(zone.file + zone.infos_at + 6 * i)) return true;
  }
  return zone.has_rule && (offset == zone.rule.standard || offset == zone.rule.daylight);
}

}  // namespace
}  // namespace kv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kv::zone;
  if (size > sizeof zone.file) size = sizeof zone.file;
  std::memcpy(zone.file, data, size);
  const bool taken = kv::TakeZoneFile(size, &zone);
  if (taken) {
    FUZZ_CHECK(zone.type_count >= 1 && zone.type_count <= 256);
    FUZZ_CHECK(zone.time_bytes == 4 || zone.time_bytes == 8);
    FUZZ_CHECK(zone.times_at >= 44);
    FUZZ_CHECK(static_cast<size_t>(zone.infos_at) + 6u * zone.type_count <= size);
    FUZZ_CHECK(zone.types_at == zone.times_at + zone.time_count * zone.time_bytes);
    for (int i = 0; i < zone.time_count; ++i) FUZZ_CHECK(zone.file[zone.types_at + i] < zone.type_count);
  } else {
    FUZZ_CHECK(zone.type_count == 0);
    FUZZ_CHECK(!zone.has_rule);
  }
  const int64_t moments[] = {INT64_MIN / 4, -2147483648LL, -1, 0, 707158800, 2147483647LL, INT64_MAX / 4};
  for (int64_t t : moments) FUZZ_CHECK(kv::FromTheZone(taken, kv::UtcOffset(zone, t)));
  // The release date in local time is UTC moved by one of the zone's offsets.
  const int64_t as_utc = kv::DaysFromCivil(1992, 5, 29) * 86400 + 17 * 3600;
  FUZZ_CHECK(kv::FromTheZone(taken, as_utc - kv::ToUtc(zone, {1992, 5, 29, 17, 0, 0})));
  return 0;
}
