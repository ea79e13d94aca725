// The archiver as the DOS tests need it: "PKZIP ARCHIVE MASK..." writes a
// new ZIP archive ARCHIVE (stored, no compression) of the files in the
// current directory that match the masks, with their DOS dates, so that the
// tests can read it back with any ZIP reader. An archive of that name is
// replaced, not added to.
#include "hosts/dos/dos_system.h"
#include "package/package_format.h"
#include "tests/dosbox/dos_args.h"

namespace kv {
namespace {

enum { kMaxMembers = 64, kBlockBytes = 4096 };

struct Member {
  PStr name;
  uint16_t time, date;
  uint8_t attr;
  uint32_t crc, size, offset;
};

Member members[kMaxMembers];
int member_count;
uint32_t crc_table[256];
uint8_t block[kBlockBytes];
DosSystem dos;
int16_t archive;
uint32_t written;

void MakeCrcTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
}

void Put(const void* bytes, uint16_t count) {
  written += dos.Write(archive, count, static_cast<const uint8_t*>(bytes));
}

void Put16(uint32_t value) {
  uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  Put(b, 2);
}

void Put32(uint32_t value) {
  uint8_t b[4];
  WriteLe32(b, static_cast<int32_t>(value));
  Put(b, 4);
}

// Size and CRC-32 of the file, read once.
bool Measure(Member* m) {
  int16_t file = dos.Open(m->name, kOpenRead);
  if (file < 0) return false;
  uint32_t crc = 0xFFFFFFFFu, size = 0;
  for (uint16_t got; (got = dos.Read(file, kBlockBytes, block)) != 0; size += got) {
    for (uint16_t i = 0; i < got; ++i) crc = crc_table[(crc ^ block[i]) & 0xFF] ^ (crc >> 8);
  }
  dos.Close(file);
  m->crc = ~crc;
  m->size = size;
  return true;
}

// The fields that the local and the central header share, from "version
// needed" to the extra field's length.
void PutCommon(const Member& m) {
  Put16(10);  // version needed: stored
  Put16(0);   // flags
  Put16(0);   // method: stored
  Put16(m.time);
  Put16(m.date);
  Put32(m.crc);
  Put32(m.size);
  Put32(m.size);
  Put16(m.name.len);
  Put16(0);
}

void PutMember(Member* m) {
  m->offset = written;
  Put32(0x04034B50);
  PutCommon(*m);
  Put(m->name.s, m->name.len);
  int16_t file = dos.Open(m->name, kOpenRead);
  for (uint16_t got; file >= 0 && (got = dos.Read(file, kBlockBytes, block)) != 0;) Put(block, got);
  if (file >= 0) dos.Close(file);
}

void PutDirectory() {
  uint32_t start = written;
  for (int i = 0; i < member_count; ++i) {
    const Member& m = members[i];
    Put32(0x02014B50);
    Put16(10);  // made by DOS, version 1.0
    PutCommon(m);
    Put16(0);  // comment
    Put16(0);  // disk
    Put16(0);  // internal attributes
    Put32(m.attr);
    Put32(m.offset);
    Put(m.name.s, m.name.len);
  }
  uint32_t size = written - start;
  Put32(0x06054B50);
  Put16(0);
  Put16(0);
  Put16(static_cast<uint32_t>(member_count));
  Put16(static_cast<uint32_t>(member_count));
  Put32(size);
  Put32(start);
  Put16(0);
}

// The files of one mask, in the order DOS finds them; never the archive.
void Collect(const PStr& mask, const PStr& archive_name) {
  FindArea area;
  Regs dta = {0x1A00, 0, 0, Near(&area), 0, 0};
  Dos(&dta);
  DosName name(mask);
  Regs r = {0x4E00, 0, 0, Near(name.text), 0, 0};
  for (bool found = Dos(&r); found && member_count < kMaxMembers; found = Dos(&r)) {
    Member* m = &members[member_count];
    m->name = Str(area.name);
    m->time = area.time;
    m->date = area.date;
    m->attr = area.attr;
    if (!Equal(m->name, archive_name) && Measure(m)) ++member_count;
    r = {0x4F00, 0, 0, 0, 0, 0};
  }
}

int Run() {
  Args args = ReadArgs();
  if (args.count < 2) {
    Say(Str("usage: PKZIP ARCHIVE MASK..."));
    return 1;
  }
  MakeCrcTable();
  for (int i = 1; i < args.count; ++i) Collect(args.word[i], args.word[0]);
  archive = dos.Create(args.word[0]);
  if (archive < 0) return 2;
  for (int i = 0; i < member_count; ++i) PutMember(&members[i]);
  PutDirectory();
  dos.Close(archive);
  PStr line = Str("Archived to ");
  Append(&line, args.word[0]);
  Say(line);
  return 0;
}

}  // namespace
}  // namespace kv

extern "C" void DosMain() { kv::ExitWith(kv::Run()); }
