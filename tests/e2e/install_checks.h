// What the pages show and an installation leaves on disk, as the end-to-end
// cases of both hosts check it.
#pragma once
#include <string>
#include <vector>

namespace kvtest {

std::string Absolute(const std::string& path);
// The modification time in seconds, 0 when there is no such file.
long MTime(const std::string& path);
// The release date, 29 May 1992 17:00:00, as the host's local time.
long ReleaseStamp();
std::string Upper(std::string s);
// A host path as DOS names it: C: and the path in upper case with backslashes.
std::string DosName(const std::string& host_path);
// The COMSPEC line naming the test command interpreter of the upgrade cases.
std::vector<std::string> Comspec();
// A previous release in `dir`: program files (two with the FFh byte in their
// names), a node list (kOldNodelist), configuration files, obsolete files,
// an old backup holding something else and a copy of the installer.
extern const char kOldNodelist[];
void PutOldRelease(const std::string& dir);
// Every payload file in `dir` equals the release's, dated with the release stamp.
void ExpectPayloadIn(const std::string& dir);
// The names an archive holds, sorted; none when it cannot be read.
std::vector<std::string> ZipNames(const std::string& zip);
// The colours of the title page's first `words` words: seed 0, a linear
// congruence, the high half of the seed modulo 16; black and dark grey are
// drawn again.
std::vector<int> WordColours(int words);

}  // namespace kvtest
