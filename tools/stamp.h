// kvstamp's work: the release archive's integrity record, written as the
// archive's ZIP comment so that the archive stays a valid ZIP file, and the
// installer's own test of it. The check sums come from the installer's code
// (integrity/check_sums.h), over the host file that the tool opened itself.
#pragma once
#include <ostream>
#include <string>

namespace kv {

// Makes the record the archive's comment: its last 70 bytes, with the
// comment's 2-byte length field before them, so the record covers the first
// size - 72 bytes. Only the comment and its length change; every byte before
// them stays as it was. A stamped archive gets a new record. On any refusal
// the file is left byte for byte as it was: the work is done on a copy beside
// it that replaces the archive only once it passes the test. `err` gets one
// line, "ARCHIVE: what was refused and why".
bool StampArchive(const std::string& archive, std::string* err);

// The installer's test of the archive at its present size.
bool ArchivePasses(const std::string& archive);

// The command line: "stamp ARCHIVE" or "check ARCHIVE", or --help or
// --version. Exit code 0 when done (or pass), 1 on a refusal (or fail), 2 on
// a usage error.
int KvstampMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace kv
