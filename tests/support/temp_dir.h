// Temporary folders for the tests, unit and end-to-end alike: made under
// $TMPDIR (else /tmp) and removed with all they hold on every way out of
// the run. A folder goes when its TempDir goes, also when an assertion ends
// a case early (hold it in the fixture or on the case's stack); one still
// there when the program exits, or is ended by SIGINT, SIGTERM, SIGHUP or
// SIGQUIT, is removed then.
//
//   TempDir dir("stamp");              // $TMPDIR/kv-stamp-XXXXXX
//   WriteFile(dir / "A.ZIP", bytes);   // a path inside it
#pragma once
#include <string>

namespace kvtest {

// Where the folders are made: $TMPDIR when it is set and not empty, else /tmp.
std::string TempRoot();

class TempDir {
 public:
  // Makes kv-TAG-XXXXXX under TempRoot(); a folder that cannot be made ends
  // the run, since every path of the case would point elsewhere.
  explicit TempDir(const std::string& tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  int slot_;  // its place among the folders swept at exit
};

// Removes a tree, write permission first given back to its folders: a case
// may leave some read-only.
void RemoveTree(const std::string& path);

}  // namespace kvtest
