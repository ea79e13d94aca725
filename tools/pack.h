// The packaging step of the release and its inspection: kvpack's work, over
// the installer's own package format (package/package_format.h).
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kv {

// One line saying what was refused and why; empty when the work was done.
using PackFailure = std::string;

using Bytes = std::vector<uint8_t>;

// The file name of entry n (1 to 17), as the installer writes it.
std::string PayloadFileName(int n);

// Whether `stub` can carry a package: at most 46000 bytes, long enough to
// hold every key byte, and with keys that scramble.
PackFailure CheckStub(const Bytes& stub);
// Whether a package of these payloads stays within what the installer's
// 32-bit arithmetic can count.
PackFailure CheckPayloadSizes(const std::vector<Bytes>& payloads);
// The package of a stub and the seventeen payloads that passed both checks.
Bytes AssemblePackage(const Bytes& stub, const std::vector<Bytes>& payloads);

// From files: the stub padded to the directory, the directory filled and
// scrambled, then the seventeen payload files of `payload_dir` (names matched
// without regard to case), each scrambled with its key. Nothing is left at `output` unless
// the whole package was written; it gets mode 0755.
PackFailure BuildPackage(const std::string& stub, const std::string& payload_dir,
                         const std::string& output);

// Checks the package as the installer does, then prints "total N" and a line
// "n NAME SIZE OFFSET" for each entry.
PackFailure ListPackage(const std::string& package, std::ostream& out);

// Checks the package as the installer does, then writes the seventeen plain
// files into `dir` (made when missing); all of them or none.
PackFailure ExtractPackage(const std::string& package, const std::string& dir);

}  // namespace kv
