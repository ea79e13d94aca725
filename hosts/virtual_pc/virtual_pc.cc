/*
 * An in-memory PC for tests: drives with a directory tree, file handles, a clock, environment,
 * keyboard and screen. The constructor puts the object into every slot of `os`, so the program's
 * platform calls land here, and the destructor puts the earlier `os` back. A typical file call
 * resolves its path with Locate, asks Fails whether a planned failure is due, changes the tree and
 * leaves a line through Log, which also runs the call hook. Beside the live tree each file
 * remembers what has reached the disk, and Crash rebuilds the tree from that. Exit, and ReadKey
 * when it runs out of keys, jump back to the innermost Run, so they need one to be active.
 */
#include "hosts/virtual_pc/virtual_pc.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>

#include "platform/dos_names.h"

namespace kv {

namespace {

char Upper(char c) { return UpperAscii(c); }

std::string UpperText(std::string s) {
  for (char& c : s) c = Upper(c);
  return s;
}

// A PStr carries its length, so exactly `len` characters are copied and no terminator is looked
// for.
std::string Text(const PStr& p) { return std::string(p.s, p.len); }
PStr Pascal(const std::string& s) { return Str(s.data(), static_cast<int>(s.size())); }

// At least four digits, padded with zeros: 0x20 gives "0020". Attributes go through here too, so
// they also show four digits in the log.
std::string Hex(unsigned value) {
  char text[16];
  snprintf(text, sizeof text, "%04X", value);
  return text;
}

// How the log shows an open's mode: nothing for a plain read.
const char* ModeText(OpenMode mode) {
  switch (mode) {
    case kOpenReadNoLink: return " nolink";  // reads: the PC has no links to refuse
    default: return "";
  }
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// One half of an 8.3 name: '*' takes the rest, '?' one character or none at the end.
bool MatchPart(const std::string& pattern, const std::string& name) {
  // `j` counts the characters of the name used up so far. "A?" matches "A" and "AB", but for "ABC"
  // it ends with j = 2 of 3 and fails.
  size_t j = 0;
  for (char p : pattern) {
    // Whatever follows a '*' in the pattern is ignored: "A*B" matches "AXY".
    if (p == '*') return true;
    if (p == '?') {
      if (j < name.size()) ++j;
      continue;
    }
    if (j >= name.size() || Upper(p) != Upper(name[j])) return false;
    ++j;
  }
  return j == name.size();
}

// Splits at the last dot, which goes to neither half: "A.B.C" gives "A.B" and "C". Without a dot
// the extension is empty.
void SplitExtension(const std::string& s, std::string* base, std::string* ext) {
  size_t dot = s.rfind('.');
  *base = dot == std::string::npos ? s : s.substr(0, dot);
  *ext = dot == std::string::npos ? "" : s.substr(dot + 1);
}

// With a wildcard, base and extension must match separately. "*.*" also matches "README", since
// '*' accepts an empty extension, but "*" alone does not match "A.TXT": its own extension is empty
// and "TXT" is left over.
bool Matches(const std::string& pattern, const std::string& name) {
  if (!HasWildcard(pattern)) return SameDosName(pattern.c_str(), name.c_str());
  std::string pb, pe, nb, ne;
  SplitExtension(pattern, &pb, &pe);
  SplitExtension(name, &nb, &ne);
  return MatchPart(pb, nb) && MatchPart(pe, ne);
}

// A test's mistake in setting up is reported at once and loudly.
[[noreturn]] void Die(const std::string& why) {
  fprintf(stderr, "%s\n", why.c_str());
  abort();
}

// The names FailNth accepts. They must be spelt as in the calls of Fails; an operation added there
// has to be listed here too, or a test that plans its failure dies.
const char* const kOperations[] = {"open",    "create",  "read",    "write", "reserve", "mkdir",
                                   "chdir",   "delete",  "rename",  "settime", "find",  "execute",
                                   "commit",  "diskreset", "durable", "clear", "replace"};

}  // namespace

// A file or a directory. Its owner is the parent's `entries` or, once deleted, the list `deleted`;
// other pointers to it merely borrow. Moving it between owners moves the unique_ptr and not the
// Node, so open handles still point at it after a rename, a delete or a crash.
struct Node {
  std::string name;  // as it was first spelt
  bool dir = false;
  std::string bytes;
  uint8_t attr = 0;
  uint16_t date = 0, time = 0;
  int64_t freed = -1;  // what deleting gives back, when not the size
  // A drive's root has none either, which is where walks up the tree stop.
  Node* parent = nullptr;  // none once deleted
  // What a power cut leaves of a file: the directory and name under which
  // the disk holds it (no directory: none), and the bytes that reached it.
  Node* disk_dir = nullptr;
  // Kept apart from `name` and `bytes`, so a file can be renamed or rewritten while the disk still
  // holds the old state.
  std::string disk_name, disk_bytes;
  bool cut = false;  // cut to length 0 since its bytes last reached the disk
  std::vector<std::unique_ptr<Node>> entries;  // in the order made, as a DOS directory
};

// The amount set by SetFreedByDelete if it is 0 or more, otherwise the file's length.
static int64_t Freed(const Node& node) {
  return node.freed >= 0 ? node.freed : static_cast<int64_t>(node.bytes.size());
}

// Drives live in a std::map, whose elements do not move when others are added, so a Drive pointer
// in a handle or a Where stays good. `current` is null only until AddDrive points it at the root.
struct Drive {
  char letter = 'C';
  Node root;
  int64_t free = 0;
  Node* current = nullptr;
};

// Where a path leads. `named` when its last component is an entry name: then
// `dir` holds the entry (or would) and `node` is the entry or null. Otherwise
// (``, `C:`, `\`, `.`, `..`) `node` is the directory itself.
struct Where {
  DosError err = kErrNone;
  Drive* drive = nullptr;
  bool named = false;
  Node* dir = nullptr;
  Node* node = nullptr;
  std::string leaf;
};

// Holds the Node and not the path, so what happens to the name later does not disturb reading or
// writing. `pos` may lie beyond the end of the file.
struct OpenFile {
  Node* node;
  Drive* drive;
  int64_t pos = 0;
  bool can_write;
  bool dirty = false;  // written since the last stamp: closing stamps the clock
};

// A failure planned by FailNth. `calls` counts from the moment it was planned, and `n` counts from
// 1.
struct Fault {
  int n = 0;
  bool from_then_on = false;
  int calls = 0;
};

// One active Run. `outer` links to the Run around it, so runs can nest and a jump ends only the
// innermost.
struct RunFrame {
  jmp_buf jump;
  int result;
  RunFrame* outer;
};

struct VirtualPc::Impl {
  std::map<char, Drive> drives;
  char current = 'C';
  std::map<int, OpenFile> handles;
  // Nodes leave this list only in Crash, when the disk still holds an entry for them.
  std::vector<std::unique_ptr<Node>> deleted;  // kept while a handle may still point at one
  std::map<std::string, std::string> env;
  std::map<std::string, Fault> faults;
  int faults_injected = 0;
  std::string program = "C:\\KV-1070Z.EXE";
  int param_count = 0;
  uint16_t equipment = 0x0020;
  uint8_t adapter = 2;
  uint8_t border = 0;
  uint16_t now_date = 0, now_time = 0;
  // Empty until the first Update, which is how screen_shown and the screen readers know that
  // nothing was drawn.
  std::vector<uint8_t> screen;
  std::function<void(VirtualPc&)> update_hook;
  uint8_t cursor_row = 0, cursor_col = 0;
  std::function<void(VirtualPc&, const std::string&, const std::string&)> child_hook;
  std::function<void(VirtualPc&)> key_hook;
  std::function<void(VirtualPc&)> call_hook;
  bool in_child = false;  // what a child writes is not on the disk yet
  RunFrame* run = nullptr;

  // Every file, of the tree and deleted.
  void ForEachFile(Node* dir, const std::function<void(Node*)>& each) {
    for (auto& e : dir->entries) {
      if (e->dir)
        ForEachFile(e.get(), each);
      else
        each(e.get());
    }
  }
  // Deleted files are included because the disk can still hold their entry until their directory
  // is synced.
  void ForEachFile(const std::function<void(Node*)>& each) {
    for (auto& d : drives) ForEachFile(&d.second.root, each);
    for (auto& n : deleted) each(n.get());
  }

  // For a file still in the tree. Only the place and the name are recorded; its bytes are a
  // separate step.
  static void OnDisk(Node* file) {
    file->disk_dir = file->parent;
    file->disk_name = file->name;
  }

  // A directory synced: its entries stand on the disk as they stand now.
  void SyncDir(Node* dir) {
    // A file in `dir` gets its present name recorded; one that the disk had in `dir` but that has
    // since left loses its entry. So if a file moves from A to B and only A is synced, the disk
    // has no entry for it and a crash loses it; if only B is synced, it survives in B.
    ForEachFile([dir](Node* n) {
      if (n->parent == dir)
        OnDisk(n);
      else if (n->disk_dir == dir)
        n->disk_dir = nullptr;
    });
  }

  // Syncs the bytes of this file alone, but the entries of its whole directory: neighbours get
  // their new names on the disk and keep their old disk bytes. The file must still be in the tree,
  // as its parent is used.
  void SyncFile(Node* file) {
    file->disk_bytes = file->bytes;
    file->cut = false;
    SyncDir(file->parent);
  }

  // Every entry where it stands now; with `bytes`, every file's bytes too.
  void SyncAll(bool bytes) {
    ForEachFile([bytes](Node* n) {
      // Cleared first, so that a deleted file, which returns on the next line, has no entry left
      // on the disk.
      n->disk_dir = nullptr;
      if (!n->parent) return;
      OnDisk(n);
      if (!bytes) return;
      n->disk_bytes = n->bytes;
      n->cut = false;
    });
  }

  // Moves all files below `dir` into the pool and leaves the directories standing, so a crash
  // never removes a directory.
  static void TakeFiles(Node* dir, std::vector<std::unique_ptr<Node>>* pool) {
    auto& list = dir->entries;
    for (auto& e : list) {
      if (e->dir)
        TakeFiles(e.get(), pool);
      else
        pool->push_back(std::move(e));
    }
    // The moves left null pointers behind in the list; they must go before anyone walks the
    // entries again.
    list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
  }

  void Crash(bool journal_committed) {
    // With the journal committed, names and cuts have reached the disk but new bytes have not.
    // Take a synced file "OLD" that Create cuts and a write fills with "NEW": Crash(false) brings
    // back "OLD", Crash(true) leaves it empty.
    if (journal_committed) {
      SyncAll(false);
      ForEachFile([](Node* n) {
        if (n->cut) n->disk_bytes.clear();
      });
    }
    // All files are taken out before any is put back, because one may return to another directory.
    // Deleted files join the pool, as the disk may still have them under their old name.
    std::vector<std::unique_ptr<Node>> pool;
    for (auto& d : drives) TakeFiles(&d.second.root, &pool);
    for (auto& n : deleted) pool.push_back(std::move(n));
    deleted.clear();
    for (auto& n : pool) {
      Node* dir = n->disk_dir;
      n->parent = dir;
      // The disk has no entry for this file, so it is gone from the tree. The Node is kept because
      // a handle may point at it.
      if (!dir) {
        deleted.push_back(std::move(n));
        continue;
      }
      n->name = n->disk_name;
      n->bytes = n->disk_bytes;
      dir->entries.push_back(std::move(n));
    }
  }

  // Takes a letter of either case, since the map is keyed by capitals. Null when there is no such
  // drive.
  Drive* FindDrive(char letter) {
    auto it = drives.find(Upper(letter));
    return it == drives.end() ? nullptr : &it->second;
  }

  // Keeps the best entry BetterSpelling has picked so far and stops at once on the exact spelling.
  // Null when no entry fits.
  static Node* Child(Node* dir, const std::string& name) {
    Node* best = nullptr;
    for (auto& e : dir->entries) {
      if (!BetterSpelling(e->name.c_str(), name.c_str(), best ? best->name.c_str() : nullptr)) continue;
      best = e.get();
      if (best->name == name) break;
    }
    return best;
  }

  // Splits at either slash and drops empty parts: "\A\\B/" gives "A" and "B". A leading or
  // trailing slash therefore leaves no trace here; Start has to look for the leading one itself.
  static std::vector<std::string> Components(const std::string& rest) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : rest) {
      if (c == '\\' || c == '/') {
        if (!part.empty()) parts.push_back(part);
        part.clear();
      } else {
        part += c;
      }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
  }

  // The drive a path names and the directory its components start from.
  Drive* Start(const std::string& path, Node** at, std::string* rest) {
    *rest = path;
    // "C:SUB\F" starts in the current directory of C, "C:\F" in its root, and an empty path in the
    // current directory of the current drive. When the drive does not exist `*at` is not set, so
    // callers must test the result first.
    char letter = current;
    if (rest->size() >= 2 && (*rest)[1] == ':') {
      letter = Upper((*rest)[0]);
      *rest = rest->substr(2);
    }
    Drive* drive = FindDrive(letter);
    if (!drive) return nullptr;
    bool absolute = !rest->empty() && ((*rest)[0] == '\\' || (*rest)[0] == '/');
    *at = absolute ? &drive->root : drive->current;
    return drive;
  }

  // Walks the components from where Start begins. Only the last may be missing without an error:
  // for "C:\A\F.TXT" with A present and no F.TXT, `dir` is A, `node` is null and `leaf` is
  // "F.TXT", which is what a caller needs to make the file.
  Where Locate(const std::string& path) {
    Where w;
    Node* at;
    std::string rest;
    w.drive = Start(path, &at, &rest);
    if (!w.drive) {
      w.err = kErrInvalidDrive;
      return w;
    }
    std::vector<std::string> parts = Components(rest);
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string& part = parts[i];
      bool last = i + 1 == parts.size();
      if (part == ".") continue;
      if (part == "..") {
        // A root has no parent, so ".." there is an error. MakeDirs treats the same case
        // differently and stays at the root.
        if (!at->parent) {
          w.err = kErrPathNotFound;
          return w;
        }
        at = at->parent;
        continue;
      }
      Node* next = Child(at, part);
      if (last) {
        w.named = true;
        w.dir = at;
        w.node = next;
        w.leaf = part;
        return w;
      }
      // A file in the middle of a path counts as a missing directory.
      if (!next || !next->dir) {
        w.err = kErrPathNotFound;
        return w;
      }
      at = next;
    }
    // Reached when the path was empty, only a drive or root, or ended in "." or "..". `named`
    // stays false and `dir` null, so callers must test `named` before they use `dir`.
    w.node = at;
    return w;
  }

  // Does not look for a duplicate: the caller must have found the name free. The new entry is not
  // on the disk yet, so unless something syncs it a crash loses it.
  Node* Add(Node* dir, const std::string& name, bool is_dir) {
    auto node = std::make_unique<Node>();
    node->name = name;
    node->dir = is_dir;
    node->attr = is_dir ? kAttrDirectory : kAttrArchive;
    node->date = now_date;
    node->time = now_time;
    node->parent = dir;
    dir->entries.push_back(std::move(node));
    return dir->entries.back().get();
  }

  // Takes the entry out of its parent's list and hands over ownership; the node must be in the
  // tree. `parent` still holds the old directory afterwards, and the caller has to set it anew or
  // to null.
  std::unique_ptr<Node> Unlink(Node* node) {
    auto& list = node->parent->entries;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& e) { return e.get() == node; });
    std::unique_ptr<Node> owned = std::move(*it);
    list.erase(it);
    return owned;
  }

  // The root gives "C:\", a directory below it "C:\A\B" with no slash at the end.
  std::string DirPath(const Drive& drive, const Node* dir) const {
    std::string path;
    for (const Node* n = dir; n->parent; n = n->parent) path = "\\" + n->name + path;
    return std::string(1, drive.letter) + ":" + (path.empty() ? "\\" : path);
  }

  OpenFile* Handle(int16_t handle) {
    auto it = handles.find(handle);
    return it == handles.end() ? nullptr : &it->second;
  }

  // DOS keeps 20 handles per process; 0 to 4 are the standard devices.
  int16_t NewHandle(Node* node, Drive* drive, bool can_write) {
    // Gives the lowest free number: with 5, 6 and 7 open and 6 closed, the next is 6. That allows
    // 15 open files; beyond them the result is a negative error code.
    for (int16_t h = 5; h < 20; ++h) {
      if (handles.count(h)) continue;
      handles.emplace(h, OpenFile{node, drive, 0, can_write});
      return h;
    }
    return -kErrTooManyOpenFiles;
  }

  // Call it once per operation, as each call moves the count even when nothing fails. With n = 2
  // the second call fails and the third succeeds, unless `from_then_on` is set, when the third and
  // later ones fail too. Operations with no planned failure are not counted.
  bool Fails(const std::string& operation) {
    auto it = faults.find(operation);
    if (it == faults.end()) return false;
    Fault& f = it->second;
    ++f.calls;
    bool fails = f.calls == f.n || (f.from_then_on && f.calls > f.n);
    if (fails) ++faults_injected;
    return fails;
  }

  Where LocateOrDie(const std::string& path) {
    Where w = Locate(path);
    if (w.err) Die("virtual PC: bad path " + path);
    return w;
  }

  // Makes the directories that are missing, keeps those that exist and returns the last one.
  Node* MakeDirs(const std::string& path) {
    Node* at;
    std::string rest;
    if (!Start(path, &at, &rest)) Die("virtual PC: no drive in " + path);
    for (const std::string& part : Components(rest)) {
      if (part == ".") continue;
      if (part == "..") {
        if (at->parent) at = at->parent;
        continue;
      }
      Node* next = Child(at, part);
      if (next && !next->dir) Die("virtual PC: a file is in the way of " + path);
      at = next ? next : Add(at, part, true);
    }
    return at;
  }

  // Null both for a bad path and for a name that is not there.
  Node* Existing(const std::string& path) {
    Where w = Locate(path);
    return w.err ? nullptr : w.node;
  }
};

// --- Construction.

VirtualPc::VirtualPc() : impl_(new Impl), saved_(os) {
  AddDrive('C', 10000000);
  // `saved_` took the old value in the initializer list, before this line overwrites it.
  os = Platform{this, this, this, this, this, this, this, this, this, this, this, this};
}

VirtualPc::~VirtualPc() {
  // Restores what was there at construction, so when several of these objects exist the one made
  // last must be destroyed first.
  os = saved_;
  delete impl_;
}

// --- Setting up.

void VirtualPc::AddDrive(char letter, int32_t free_bytes) {
  letter = Upper(letter);
  // Makes the drive or finds it: a second call for the same letter sets the free space and keeps
  // files and current directory.
  Drive& d = impl_->drives[letter];
  d.letter = letter;
  d.free = free_bytes;
  d.root.dir = true;
  d.root.attr = kAttrDirectory;
  if (!d.current) d.current = &d.root;
}

void VirtualPc::SetFreeBytes(char letter, int32_t free_bytes) {
  Drive* d = impl_->FindDrive(letter);
  if (!d) Die("virtual PC: no drive " + std::string(1, letter));
  d->free = free_bytes;
}

void VirtualPc::MakeDirs(const std::string& path) { impl_->MakeDirs(path); }

void VirtualPc::PutFile(const std::string& path, const std::string& bytes, uint8_t attr,
                        uint16_t date, uint16_t time) {
  // The separator stays with the directory part. "\F" gives "\", the root, where an empty string
  // would mean the current directory; "C:F" gives "C:", where "C" would make a directory of that
  // name.
  size_t cut = path.find_last_of("\\/:");
  impl_->MakeDirs(cut == std::string::npos ? "" : path.substr(0, cut + 1));
  Where w = impl_->LocateOrDie(path);
  if (!w.named || (w.node && w.node->dir)) Die("virtual PC: not a file name " + path);
  Node* file = w.node ? w.node : impl_->Add(w.dir, w.leaf, false);
  file->bytes = bytes;
  file->attr = attr;
  file->date = date;
  file->time = time;
  // A file set up by the test counts as already on the disk, with its bytes. One written by a
  // child hook does not, until something syncs it.
  if (!impl_->in_child) {
    impl_->OnDisk(file);
    file->disk_bytes = bytes;
  }
}

void VirtualPc::SetAttr(const std::string& path, uint8_t attr) {
  Node* node = impl_->Existing(path);
  if (!node) Die("virtual PC: no such entry " + path);
  // The directory bit follows what the entry is, whatever the caller passes.
  node->attr = static_cast<uint8_t>(node->dir ? (attr | kAttrDirectory) : (attr & ~kAttrDirectory));
}

void VirtualPc::SetFreedByDelete(const std::string& path, int64_t bytes) {
  Node* node = impl_->Existing(path);
  if (!node || node->dir) Die("virtual PC: no such file " + path);
  // A negative count goes back to using the file's length.
  node->freed = bytes;
}

void VirtualPc::SetCurrent(const std::string& path) {
  Where w = impl_->LocateOrDie(path);
  if (!w.node || !w.node->dir) Die("virtual PC: no such directory " + path);
  // Changes the drive's directory and also makes that drive the current one, while ChangeDir does
  // only the first.
  w.drive->current = w.node;
  impl_->current = w.drive->letter;
}

void VirtualPc::SetEnv(const std::string& name, const std::string& value) {
  // Get looks a name up exactly as it is given, so the program has to ask for it in capitals.
  impl_->env[UpperText(name)] = value;  // as SET stores it
}

void VirtualPc::SetProgram(const std::string& path, int param_count) {
  impl_->program = path;
  impl_->param_count = param_count;
}

void VirtualPc::SetEquipmentWord(uint16_t word) { impl_->equipment = word; }
void VirtualPc::SetAdapterType(uint8_t type) { impl_->adapter = type; }

void VirtualPc::SetChildHook(
    std::function<void(VirtualPc&, const std::string&, const std::string&)> hook) {
  impl_->child_hook = std::move(hook);
}

void VirtualPc::SetKeyHook(std::function<void(VirtualPc&)> hook) {
  impl_->key_hook = std::move(hook);
}

void VirtualPc::SetNow(uint16_t date, uint16_t time) {
  impl_->now_date = date;
  impl_->now_time = time;
}

void VirtualPc::PushKey(uint16_t key_word) { keys_.push_back(key_word); }

void VirtualPc::PushText(const std::string& text) {
  // The cast keeps a character above 7Fh from being sign-extended: 82h becomes key word 0082h and
  // not FF82h.
  for (char c : text) keys_.push_back(static_cast<uint8_t>(c));
}

void VirtualPc::PushExtended(uint8_t scan) { keys_.push_back(KeyWord(scan)); }

// No key word has this value: the BIOS never reports scan code FFh.
static const uint16_t kPause = 0xFFFF;

// While the pause is in front KeyWaiting reports no key, so a program that polls sees the keyboard
// fall idle although more keys are queued. ReadKey drops the pause and goes on.
void VirtualPc::PushPause() { keys_.push_back(kPause); }

void VirtualPc::FailNth(const std::string& operation, int n, bool from_then_on) {
  if (std::find(std::begin(kOperations), std::end(kOperations), operation) == std::end(kOperations))
    Die("virtual PC: no operation " + operation);
  // Replaces an earlier plan for the same operation and starts its count at zero, so `n` counts
  // from this call on.
  impl_->faults[operation] = Fault{n, from_then_on, 0};
}

int VirtualPc::faults_injected() const { return impl_->faults_injected; }

// --- Running.

int VirtualPc::Run(const std::function<void()>& body) {
  // Gives kReturned when `body` returns by itself, the code passed to Exit, or kKeyboardEmpty when
  // ReadKey found no key left.
  RunFrame frame;
  frame.outer = impl_->run;
  frame.result = kReturned;
  impl_->run = &frame;
  exit_code_ = kReturned;
  // setjmp gives 0 the first time, which starts the body; after a jump it gives 1 and the body is
  // skipped.
  if (setjmp(frame.jump) == 0) body();
  // Both ways out pass here, so the outer run becomes the target of jumps again.
  impl_->run = frame.outer;
  return frame.result;
}

void VirtualPc::SetCallHook(std::function<void(VirtualPc&)> hook) { impl_->call_hook = std::move(hook); }

void VirtualPc::Log(const std::string& line) {
  // The line is in the log before the hook runs, so the hook can see which call it is in. Most
  // calls log after their work and the hook finds the new state; Close and Execute log first.
  log_.push_back(line);
  if (impl_->call_hook) impl_->call_hook(*this);
}

void VirtualPc::Crash(bool journal_committed) {
  impl_->Crash(journal_committed);
  // Added directly and not through Log, so a crash started from the call hook does not run that
  // hook again.
  log_.push_back("crash");
}

// --- Reading back.

bool VirtualPc::Exists(const std::string& path) const { return impl_->Existing(path) != nullptr; }

bool VirtualPc::IsDir(const std::string& path) const {
  Node* node = impl_->Existing(path);
  return node && node->dir;
}

// A missing file, a directory and an empty file all give an empty string; Exists and IsDir tell
// them apart.
std::string VirtualPc::FileBytes(const std::string& path) const {
  Node* node = impl_->Existing(path);
  return node && !node->dir ? node->bytes : "";
}

uint8_t VirtualPc::Attr(const std::string& path) const {
  Node* node = impl_->Existing(path);
  return node ? node->attr : 0;
}

uint16_t VirtualPc::Date(const std::string& path) const {
  Node* node = impl_->Existing(path);
  return node ? node->date : 0;
}

uint16_t VirtualPc::Time(const std::string& path) const {
  Node* node = impl_->Existing(path);
  return node ? node->time : 0;
}

std::vector<std::string> VirtualPc::List(const std::string& dir) const {
  std::vector<std::string> names;
  Node* node = impl_->Existing(dir);
  if (!node || !node->dir) return names;
  for (auto& e : node->entries) names.push_back(e->name);
  // Sorted by name, unlike the entries themselves, so a test need not know in which order the
  // files were made.
  std::sort(names.begin(), names.end());
  return names;
}

std::string VirtualPc::Current() const {
  const Drive& d = impl_->drives.at(impl_->current);
  return UpperText(impl_->DirPath(d, d.current));
}

int VirtualPc::open_handles() const { return static_cast<int>(impl_->handles.size()); }

uint8_t VirtualPc::border() const { return impl_->border; }
int VirtualPc::cursor_row() const { return impl_->cursor_row; }
int VirtualPc::cursor_col() const { return impl_->cursor_col; }
bool VirtualPc::screen_shown() const { return !impl_->screen.empty(); }

std::string VirtualPc::ScreenLine(int row) const {
  std::string line;
  // Each cell is a character byte followed by its attribute byte, row after row: row 0, column 3
  // has its character at offset 6 and its attribute at 7. Before the first Update and for a row
  // off the screen the line is empty.
  if (impl_->screen.empty() || row < 0 || row >= kScreenRows) return line;
  for (int col = 0; col < kScreenCols; ++col)
    line += static_cast<char>(impl_->screen[(row * kScreenCols + col) * 2]);
  return line;
}

uint8_t VirtualPc::ScreenAttr(int row, int col) const {
  if (impl_->screen.empty() || row < 0 || row >= kScreenRows || col < 0 || col >= kScreenCols)
    return 0;
  return impl_->screen[(row * kScreenCols + col) * 2 + 1];
}

// --- Handles.

int16_t VirtualPc::Open(const PStr& name, OpenMode mode) {
  std::string path = Text(name);
  int16_t result;
  Where w = impl_->Locate(path);
  // Asked before the other errors, so every attempt counts, even one with a bad path, and a
  // planned failure wins over the real cause. The result is a handle, or a DOS error made
  // negative.
  if (impl_->Fails("open"))
    result = -kErrAccessDenied;
  else if (w.err)
    result = static_cast<int16_t>(-w.err);
  else if (!w.node)
    result = -kErrFileNotFound;
  else if (w.node->dir)
    result = -kErrAccessDenied;
  else
    result = impl_->NewHandle(w.node, w.drive, false);
  Log("open " + path + ModeText(mode) + " -> " + std::to_string(result));
  return result;
}

int16_t VirtualPc::Create(const PStr& name) { return CreateAs(name, ""); }

// The PC has no rights of group and others: only the call is seen.
int16_t VirtualPc::CreateOwnerWritable(const PStr& name) { return CreateAs(name, " owner"); }

// `how` only goes into the log line; both ways of creating do the same work.
int16_t VirtualPc::CreateAs(const PStr& name, const char* how) {
  std::string path = Text(name);
  int16_t result;
  Where w = impl_->Locate(path);
  if (impl_->Fails("create")) {
    result = -kErrAccessDenied;
  } else if (w.err) {
    result = static_cast<int16_t>(-w.err);
  } else if (!w.named || (w.node && (w.node->dir || (w.node->attr & kAttrReadOnly)))) {
    result = -kErrAccessDenied;
  } else {
    Node* file = w.node;
    if (file) {
      // The old bytes go back to the free space before they are dropped. The Node is reused, so
      // the name keeps its first spelling and handles already open see the emptied file.
      w.drive->free += static_cast<int64_t>(file->bytes.size());
      file->bytes.clear();
      // The disk still has the old bytes; this mark tells Crash that a committed journal has the
      // cut.
      file->cut = true;
      file->attr = kAttrArchive;
      file->date = impl_->now_date;
      file->time = impl_->now_time;
    } else {
      file = impl_->Add(w.dir, w.leaf, false);
    }
    // By now the file is made or emptied, and that stands even when no handle is left and the
    // result is an error.
    result = impl_->NewHandle(file, w.drive, true);
  }
  Log("create " + path + how + " -> " + std::to_string(result));
  return result;
}

void VirtualPc::Close(int16_t handle) {
  OpenFile* f = impl_->Handle(handle);
  Log("close " + std::to_string(handle) + (f ? "" : " (not open)"));
  if (!f) return;
  // Only a file written since its last stamp gets the clock's time. SetDateTime clears the mark,
  // so a time set by the program survives the close unless more is written.
  if (f->dirty) {
    f->node->date = impl_->now_date;
    f->node->time = impl_->now_time;
  }
  impl_->handles.erase(handle);
}

void VirtualPc::Seek(int16_t handle, int32_t position) {
  OpenFile* f = impl_->Handle(handle);
  Log("seek " + std::to_string(handle) + " " + std::to_string(position) +
                 (f ? "" : " (not open)"));
  // A negative position is ignored. One beyond the end is kept: reads there give 0 bytes, and a
  // write fills the gap.
  if (f && position >= 0) f->pos = position;
}

uint16_t VirtualPc::Read(int16_t handle, uint16_t count, uint8_t* buffer) {
  OpenFile* f = impl_->Handle(handle);
  uint16_t got = 0;
  if (!impl_->Fails("read") && f) {
    int64_t size = static_cast<int64_t>(f->node->bytes.size());
    // Reading stops at the end of the file: with 10 bytes, position 8 and a count of 5, 2 bytes
    // are left, so 2 are read and the position becomes 10.
    int64_t left = f->pos < size ? size - f->pos : 0;
    got = static_cast<uint16_t>(std::min<int64_t>(count, left));
    // With nothing to read the position may be past the end, so the source pointer then stays at
    // the start of the bytes.
    std::copy_n(f->node->bytes.data() + (got ? f->pos : 0), got, buffer);
    f->pos += got;
  }
  Log("read " + std::to_string(handle) + " " + std::to_string(count) + " -> " +
                 std::to_string(got));
  return got;
}

// A write of 0 bytes sets the file's length to the position, as DOS does.
// Growth beyond the drive's free space writes only what fits.
uint16_t VirtualPc::Write(int16_t handle, uint16_t count, const uint8_t* buffer) {
  OpenFile* f = impl_->Handle(handle);
  uint16_t put = 0;
  if (!impl_->Fails("write") && f && f->can_write) {
    std::string& bytes = f->node->bytes;
    int64_t size = static_cast<int64_t>(bytes.size());
    // Overwriting costs nothing, growth costs free space. With 100 free and a size of 50, position
    // 30 has room for 120 bytes: 20 to overwrite and 100 to add. At position 60 it is 90, as the
    // gap of 10 also has to be paid for.
    int64_t room = f->drive->free + size - f->pos;  // bytes that may end past the position
    if (count == 0) {
      if (room >= 0) {
        // The difference may go either way: with a size of 50, position 30 gives 20 bytes back and
        // position 60 takes 10.
        f->drive->free -= f->pos - size;
        if (f->pos < size) f->node->cut = true;
        bytes.resize(f->pos);
      }
    } else {
      // The room is negative when the gap alone would not fit; then nothing is written.
      put = static_cast<uint16_t>(std::max<int64_t>(0, std::min<int64_t>(count, room)));
    }
    if (put) {
      int64_t end = f->pos + put;
      if (end > size) {
        f->drive->free -= end - size;
        // Any gap between the old end and the position is filled with zero bytes.
        bytes.resize(end);
      }
      std::copy_n(buffer, put, &bytes[f->pos]);
      f->pos = end;
    }
    // Set even if nothing fitted or the count was 0, so closing stamps the file in these cases
    // too.
    f->dirty = true;
    f->node->attr |= kAttrArchive;
  }
  Log("write " + std::to_string(handle) + " " + std::to_string(count) + " -> " +
                 std::to_string(put));
  return put;
}

// A disk of this PC needs no room set aside: only the call is seen.
DosError VirtualPc::Reserve(int16_t handle, int32_t bytes) {
  OpenFile* f = impl_->Handle(handle);
  DosError err = kErrNone;
  if (impl_->Fails("reserve"))
    err = kErrAccessDenied;
  else if (!f)
    err = kErrInvalidHandle;
  else if (!f->can_write)
    err = kErrAccessDenied;
  Log("reserve " + std::to_string(handle) + " " + std::to_string(bytes) + " -> " +
                 std::to_string(err));
  return err;
}

// Writes reach the file at once here. A failed commit plays a host whose
// gathered writes never reached the file: it is left empty.
DosError VirtualPc::Commit(int16_t handle) {
  OpenFile* f = impl_->Handle(handle);
  DosError err = kErrNone;
  // Tested before Fails, so a commit on a handle that is not open does not count towards a planned
  // failure. One that succeeds changes nothing here: the bytes that survive a crash come from
  // MakeDurable, DiskReset or PutFile.
  if (!f) {
    err = kErrInvalidHandle;
  } else if (impl_->Fails("commit")) {
    err = kErrAccessDenied;
    f->node->bytes.clear();
    f->pos = 0;
  }
  Log("commit " + std::to_string(handle) + " -> " + std::to_string(err));
  return err;
}

DosError VirtualPc::SetDateTime(int16_t handle, uint16_t date, uint16_t time) {
  OpenFile* f = impl_->Handle(handle);
  DosError err = kErrNone;
  if (impl_->Fails("settime")) {
    err = kErrAccessDenied;
  } else if (!f) {
    err = kErrInvalidHandle;
  } else {
    f->node->date = date;
    f->node->time = time;
    f->dirty = false;
  }
  Log("settime " + std::to_string(handle) + " " + Hex(date) + " " + Hex(time) + " -> " +
                 std::to_string(err));
  return err;
}

// --- Directories and names.

DosError VirtualPc::FindFirst(const PStr& path, uint8_t attr, FoundFile* found) {
  std::string text = Text(path);
  Where w = impl_->Locate(text);
  // The answer if nothing matches: a search with a wildcard has run out of files, a plain name was
  // not found.
  DosError err = HasWildcard(w.leaf) ? kErrNoMoreFiles : kErrFileNotFound;
  if (impl_->Fails("find")) {
    err = kErrAccessDenied;
  } else if (w.err) {
    err = w.err;
  } else if (w.named) {
    const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
    for (auto& e : w.dir->entries) {
      // A hidden, system or directory entry is passed over unless `attr` asks for that kind.
      // Asking for hidden finds hidden and ordinary files but no directories; ordinary files are
      // found whatever is asked.
      if (!Matches(w.leaf, e->name) || (e->attr & special & ~attr)) continue;
      // The first match in the order the entries were made is the result. `found` is left
      // untouched on an error.
      found->name = Pascal(e->name);
      found->size = e->dir ? 0 : static_cast<int32_t>(e->bytes.size());
      found->attr = e->attr;
      err = kErrNone;
      break;
    }
  }
  Log("find " + text + " " + Hex(attr) + " -> " + std::to_string(err));
  return err;
}

PStr VirtualPc::CurrentDir() {
  std::string dir = Current();
  Log("curdir -> " + dir);
  return Pascal(dir);
}

// Makes the last component only; a missing directory before it is an error from Locate. A name
// already in use is refused, be it a file or a directory.
DosError VirtualPc::MakeDir(const PStr& path) {
  std::string text = Text(path);
  Where w = impl_->Locate(text);
  DosError err = kErrNone;
  if (impl_->Fails("mkdir"))
    err = kErrAccessDenied;
  else if (w.err)
    err = w.err;
  else if (!w.named || w.node)
    err = kErrAccessDenied;
  else
    impl_->Add(w.dir, w.leaf, true);
  Log("mkdir " + text + " -> " + std::to_string(err));
  return err;
}

// Changes the current directory of the drive the path names; the current
// drive stays.
DosError VirtualPc::ChangeDir(const PStr& path) {
  std::string text = Text(path);
  Where w = impl_->Locate(text);
  DosError err = kErrNone;
  // The test for an empty path is needed because Locate takes one as the current directory and
  // reports no error.
  if (impl_->Fails("chdir"))
    err = kErrAccessDenied;
  else if (text.empty())
    err = kErrPathNotFound;
  else if (w.err)
    err = w.err;
  else if (!w.node || !w.node->dir)
    err = kErrPathNotFound;
  else
    w.drive->current = w.node;
  Log("chdir " + text + " -> " + std::to_string(err));
  return err;
}

DosError VirtualPc::SelectDrive(uint8_t drive) {
  char letter = static_cast<char>('A' + drive);
  // 0 is A and 2 is C. The limit of 26 matters because FindDrive accepts small letters: 34 would
  // give 'c' and select C.
  DosError err = drive < 26 && impl_->FindDrive(letter) ? kErrNone : kErrInvalidDrive;
  if (!err) impl_->current = letter;
  Log("drive " + std::to_string(drive) + " -> " + std::to_string(err));
  return err;
}

DosError VirtualPc::DiskReset() {
  DosError err = impl_->Fails("diskreset") ? kErrAccessDenied : kErrNone;
  // Puts the entries and bytes of all files on the disk. A planned failure leaves the disk as it
  // was.
  if (!err) impl_->SyncAll(true);
  Log("diskreset -> " + std::to_string(err));
  return err;
}

int32_t VirtualPc::FreeBytes() {
  int64_t free = impl_->drives.at(impl_->current).free;
  // A negative amount is raised to 0 before the cast, which would otherwise make it a huge number.
  int32_t result = CapFreeBytes(static_cast<uint64_t>(std::max<int64_t>(free, 0)));
  Log("free -> " + std::to_string(result));
  return result;
}

DosError VirtualPc::Delete(const PStr& path) {
  std::string text = Text(path);
  Where w = impl_->Locate(text);
  DosError err = kErrNone;
  if (impl_->Fails("delete")) {
    err = kErrAccessDenied;
  } else if (w.err) {
    err = w.err;
  } else if (!w.named || !w.node) {
    // A path such as "." or "C:\" names no entry and is refused; a name that is merely absent is
    // not found.
    err = w.named ? kErrFileNotFound : kErrAccessDenied;
  } else if (w.node->dir || (w.node->attr & kAttrReadOnly)) {
    err = kErrAccessDenied;
  } else {
    w.drive->free += Freed(*w.node);
    // The Node moves to `deleted`, so open handles go on working. Its disk entry is not touched:
    // until a sync, a crash brings the file back.
    impl_->deleted.push_back(impl_->Unlink(w.node));
    impl_->deleted.back()->parent = nullptr;
  }
  Log("delete " + text + " -> " + std::to_string(err));
  return err;
}

int32_t VirtualPc::FreedByDelete(const PStr& path) {
  std::string text = Text(path);
  Where w = impl_->Locate(text);
  // What Delete would give back, with nothing changed. A bad path, a missing file or a directory
  // counts as 0.
  int64_t freed = !w.err && w.named && w.node && !w.node->dir ? Freed(*w.node) : 0;
  int32_t result = CapFreeBytes(static_cast<uint64_t>(freed));
  Log("freed " + text + " -> " + std::to_string(result));
  return result;
}

DosError VirtualPc::Replace(const PStr& from, const PStr& to) {
  std::string a = Text(from), b = Text(to);
  // Both paths are resolved and all checks made before anything changes, so an error leaves the
  // tree as it was. The order of the checks decides which error is reported.
  Where wa = impl_->Locate(a), wb = impl_->Locate(b);
  DosError err = kErrNone;
  if (impl_->Fails("replace"))
    err = kErrAccessDenied;
  else if (wa.err || wb.err)
    err = wa.err ? wa.err : wb.err;
  else if (!wa.named || !wb.named || (wa.node && wa.node->dir))
    err = kErrAccessDenied;
  else if (!wa.node)
    err = kErrFileNotFound;
  else if (wa.drive != wb.drive)
    err = kErrNotSameDevice;
  else if (wb.node && (wb.node->dir || (wb.node->attr & kAttrReadOnly)))
    err = kErrAccessDenied;
  // When both paths lead to the same entry this succeeds and does nothing; removing the target
  // first would remove the source as well.
  if (!err && wb.node != wa.node) {
    // Over an existing file the name keeps its spelling, as a DOS rename
    // over a file found whatever the case would.
    if (wb.node) {
      wb.leaf = wb.node->name;
      wb.drive->free += Freed(*wb.node);
      impl_->deleted.push_back(impl_->Unlink(wb.node));
      impl_->deleted.back()->parent = nullptr;
    }
    // The Node itself moves, so its bytes, times and open handles go with it. A read-only source
    // is accepted here, while Rename refuses it.
    std::unique_ptr<Node> node = impl_->Unlink(wa.node);
    node->name = wb.leaf;
    node->parent = wb.dir;
    wb.dir->entries.push_back(std::move(node));
  }
  Log("replace " + a + " " + b + " -> " + std::to_string(err));
  return err;
}

// The PC has no links, FIFOs or devices: only a directory is in the way.
DosError VirtualPc::ClearName(const PStr& path) {
  std::string text = Text(path);
  Where w = impl_->Locate(text);
  DosError err = kErrNone;
  // A free name and an ordinary file both pass, and the file is left in place.
  if (impl_->Fails("clear"))
    err = kErrAccessDenied;
  else if (w.err)
    err = w.err;
  else if (!w.named || (w.node && w.node->dir))
    err = kErrAccessDenied;
  Log("clear " + text + " -> " + std::to_string(err));
  return err;
}

DosError VirtualPc::MakeDurable(const PStr& path, int32_t* size) {
  std::string text = Text(path);
  Where w = impl_->Locate(text);
  DosError err = kErrNone;
  if (impl_->Fails("durable"))
    err = kErrAccessDenied;
  else if (w.err)
    err = w.err;
  else if (!w.named || (w.node && w.node->dir))
    err = kErrAccessDenied;
  else if (!w.node)
    err = kErrFileNotFound;
  // `*size` is set only on success. The sync covers the file's bytes and the entries of its
  // directory.
  if (!err) {
    impl_->SyncFile(w.node);
    *size = static_cast<int32_t>(w.node->bytes.size());
  }
  Log("durable " + text + " -> " + std::to_string(err));
  return err;
}

// True for the directory itself and for anything below it. Rename uses it to refuse moving A to
// A\B\C, which would cut the whole branch off from the root and make it its own parent.
static bool Inside(const Node* node, const Node* dir) {
  for (; node; node = node->parent)
    if (node == dir) return true;
  return false;
}

DosError VirtualPc::Rename(const PStr& from, const PStr& to) {
  std::string a = Text(from), b = Text(to);
  Where wa = impl_->Locate(a), wb = impl_->Locate(b);
  DosError err = kErrNone;
  if (impl_->Fails("rename"))
    err = kErrAccessDenied;
  else if (wa.err || wb.err)
    err = wa.err ? wa.err : wb.err;
  else if (!wa.named || !wb.named)
    err = kErrAccessDenied;
  else if (!wa.node)
    err = kErrFileNotFound;
  else if (wa.drive != wb.drive)
    err = kErrNotSameDevice;
  else if (wb.node || (wa.node->attr & kAttrReadOnly) || Inside(wb.dir, wa.node))
    err = kErrAccessDenied;
  // Reached only when the target name is free. A directory takes its contents along, since its
  // entries hang on the Node and not on a path.
  if (!err) {
    std::unique_ptr<Node> node = impl_->Unlink(wa.node);
    node->name = wb.leaf;
    node->parent = wb.dir;
    wb.dir->entries.push_back(std::move(node));
  }
  Log("rename " + a + " " + b + " -> " + std::to_string(err));
  return err;
}

// --- Environment, children, the process.

PStr VirtualPc::Get(const char* name) {
  auto it = impl_->env.find(name);
  // A variable that is not set reads as an empty string.
  std::string value = it == impl_->env.end() ? "" : it->second;
  Log(std::string("env ") + name + " -> " + value);
  return Pascal(value);
}

// A DOS file is executable when it is there: DOS has no execute right.
namespace {

// Why the program at `w` cannot be run, or none.
DosError NotAProgram(const Where& w) {
  if (w.err) return w.err;
  if (!w.node) return kErrFileNotFound;
  return w.node->dir ? kErrAccessDenied : kErrNone;
}

}  // namespace

bool VirtualPc::CanStart(const PStr& program) {
  std::string path = Text(program);
  bool can = NotAProgram(impl_->Locate(path)) == kErrNone;
  Log("canstart " + path + " -> " + (can ? "1" : "0"));
  return can;
}

DosError VirtualPc::Execute(const PStr& program, const PStr& tail) {
  std::string path = Text(program), args = Text(tail);
  // A planned failure shows as lack of memory, not as the refused access that other calls report.
  DosError err = impl_->Fails("execute") ? kErrNotEnoughMemory : NotAProgram(impl_->Locate(path));
  Log("exec " + path + "|" + args + " -> " + std::to_string(err));
  if (err) return err;
  children_.push_back(path + "|" + args);
  // Set only around the hook, so that files the child puts down are not taken as already on the
  // disk. `children_` lists only programs that did start.
  impl_->in_child = true;
  if (impl_->child_hook) impl_->child_hook(*this, path, args);
  impl_->in_child = false;
  return err;
}

PStr VirtualPc::ProgramPath() {
  Log("program -> " + impl_->program);
  return Pascal(impl_->program);
}

int VirtualPc::ParamCount() {
  Log("params -> " + std::to_string(impl_->param_count));
  return impl_->param_count;
}

void VirtualPc::Exit(int code) {
  Log("exit " + std::to_string(code));
  // The code goes both to `exit_code_`, which stays readable after the run, and to the frame, from
  // which Run returns it. This method does not return to its caller.
  exit_code_ = code;
  if (!impl_->run) Die("virtual PC: Exit outside Run");
  impl_->run->result = code;
  longjmp(impl_->run->jump, 1);
}

// --- BIOS and display.

uint16_t VirtualPc::EquipmentWord() {
  Log("equipment -> " + Hex(impl_->equipment));
  return impl_->equipment;
}

void VirtualPc::SetCursorShape(uint8_t start, uint8_t end) {
  cursor_start_ = start;
  cursor_end_ = end;
  Log("cursor " + std::to_string(start) + " " + std::to_string(end));
}

void VirtualPc::LineText(const char* text, int count) {
  // A negative count is taken as 0. The pieces of successive calls are joined in `line_text_`.
  std::string piece(text, count > 0 ? count : 0);
  line_text_ += piece;
  Log("line " + piece);
}

void VirtualPc::Update(const ScreenState& screen) {
  ++updates_;
  // Copies the cells, so the caller may change its buffer afterwards without altering what the
  // test reads.
  impl_->screen.assign(screen.cells, screen.cells + kScreenBytes);
  impl_->cursor_row = screen.cursor_row;
  impl_->cursor_col = screen.cursor_col;
  Log("update");
  // Runs after the call hook that Log has just started, with the new screen and cursor already in
  // place.
  if (impl_->update_hook) impl_->update_hook(*this);
}

void VirtualPc::SetUpdateHook(std::function<void(VirtualPc&)> hook) {
  impl_->update_hook = std::move(hook);
}

void VirtualPc::Beep() {
  ++beeps_;
  Log("beep");
}

uint8_t VirtualPc::AdapterType() {
  Log("adapter -> " + std::to_string(impl_->adapter));
  return impl_->adapter;
}

void VirtualPc::SetBorder(uint8_t attr) {
  impl_->border = attr;
  Log("border " + Hex(attr));
}

void VirtualPc::Suspend() { Log("suspend"); }
void VirtualPc::Resume() { Log("resume"); }
void VirtualPc::Restore() { Log("restore"); }

// --- Keyboard.

bool VirtualPc::KeyWaiting() {
  // Takes nothing from the queue, so the answer stays the same until ReadKey is called or keys are
  // pushed.
  bool waiting = !keys_.empty() && keys_.front() != kPause;
  Log(std::string("keywaiting -> ") + (waiting ? "1" : "0"));
  return waiting;
}

uint16_t VirtualPc::ReadKey() {
  // The order matters: the pause goes first, and only then is the queue tested, so a pause at the
  // very end lets the key hook supply more keys.
  if (!keys_.empty() && keys_.front() == kPause) keys_.erase(keys_.begin());
  if (keys_.empty() && impl_->key_hook) impl_->key_hook(*this);
  if (keys_.empty()) {
    Log("readkey -> none left");
    if (!impl_->run) Die("virtual PC: ReadKey outside Run with no key");
    // The program wants a key and none will come, so the run ends here instead of waiting for
    // ever.
    impl_->run->result = kKeyboardEmpty;
    longjmp(impl_->run->jump, 1);
  }
  uint16_t key = keys_.front();
  keys_.erase(keys_.begin());
  Log("readkey -> " + Hex(key));
  return key;
}

// The BIOS buffer holds 16 keys; the rest are lost.
void VirtualPc::StuffKeys(const PStr& keys) {
  std::string text = Text(keys);
  // With 14 keys held, "ABCD" adds "AB" and loses the rest. The log shows the whole text. These
  // keys are kept apart from `keys_`, so ReadKey does not return them.
  size_t room = stuffed_.size() < 16 ? 16 - stuffed_.size() : 0;
  stuffed_ += text.substr(0, room);
  Log("stuff " + text);
}

}  // namespace kv
