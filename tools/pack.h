// The packaging step of the release and its inspection: kvpack's work, over
// the installer's own package format (package/package_format.h).
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kv {

// Every refusal is one line in `err`; the functions return whether the
// work was done.

using Bytes = std::vector<uint8_t>;

// The file name of entry n (1 to 17), as the installer writes it.
std::string PayloadFileName(int n);

// Whether `stub` can carry a package: at most 46000 bytes, long enough to
// hold every key byte, and with keys that scramble.
bool CheckStub(const Bytes& stub, std::string* err);
// Whether a package of payloads of these sizes stays within what the
// installer's 32-bit arithmetic can count.
bool CheckPayloadSizes(const std::vector<int64_t>& sizes, std::string* err);
// The package of a stub and the seventeen payloads that passed both checks.
Bytes AssemblePackage(const Bytes& stub, const std::vector<Bytes>& payloads);

// From files: the stub padded to the directory, the directory filled and
// scrambled, then the seventeen payload files of `payload_dir` (names
// matched without regard to case), each scrambled with its key. Every size
// is checked before anything is read, and the payloads are streamed, never
// held whole. Nothing is left at `output` unless the whole package was
// written; it gets mode 0755. An `output` that exists must be a regular file.
bool BuildPackage(const std::string& stub, const std::string& payload_dir,
                  const std::string& output, std::string* err);

// Checks the package as the installer does, then prints "total N" and a line
// "n NAME SIZE OFFSET" for each entry; a name's bytes outside printable
// ASCII, and its backslashes, are shown as \xHH.
bool ListPackage(const std::string& package, std::ostream& out, std::string* err);

// Checks the package as the installer does, then writes the seventeen plain
// files into `dir` (made when missing); all of them or none.
bool ExtractPackage(const std::string& package, const std::string& dir, std::string* err);

// The command line: "build STUB PAYLOAD_DIR OUTPUT", "list PACKAGE" or
// "extract PACKAGE DIR", or --help or --version. Exit code 0 when done, 1 on
// a refusal, 2 on a usage error.
int KvpackMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace kv
