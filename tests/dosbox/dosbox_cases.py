#!/usr/bin/env python3
"""The DOS program's cases in DOSBox.

Each case prepares a C: drive in a folder of its own and starts the demo
installer under dosbox-debug in a tmux pane, without a display. The debugger
stops the program at every key wait (INT 16h function 00h) and at its exit
(INT 21h function 4Ch); at each stop the harness reads the text buffer
exactly (MEMDUMPBIN of B800:0000, characters and attributes) and types the
next key by writing its key word into the BIOS keyboard buffer (SM).

    dosbox_cases.py BUILD_DIR DOS_DIR [CASE...]

BUILD_DIR holds kvpagecells; DOS_DIR is what scripts/dos-build.sh made
(demo/, KV.EXE, PKZIP.EXE). Prints one line a case and exits non-zero when
any fails.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

SCREEN_BYTES = 4000
# The DOS program's stack: its top, and the room that its link script keeps.
STACK_TOP = 0xFFFC
STACK_BYTES = 20480
STOP_SECONDS = 30

# Key words as the BIOS puts them into its buffer: scan code, character.
SCAN_ROWS = "1234567890-=\0\0qwertyuiop[]\0\0asdfghjkl;'`\0\\zxcvbnm,./"
F10 = 0x4400
ESCAPE = 0x011B


def key_word(c):
    if c == "\r":
        return 0x1C0D
    if c == " ":
        return 0x3920
    at = SCAN_ROWS.find(c.lower())
    return (at + 2 if at >= 0 else 0) << 8 | ord(c)


def keys(text):
    return [key_word(c) for c in text]


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def row_text(screen, row):
    return bytes(screen[(row * 80 + c) * 2] for c in range(80)).decode("cp437")


def screen_text(screen):
    return "\n".join(row_text(screen, r).rstrip() for r in range(25))


def first_difference(got, want):
    for cell in range(SCREEN_BYTES // 2):
        if got[cell * 2:cell * 2 + 2] != want[cell * 2:cell * 2 + 2]:
            return "row %d col %d: %02X/%02X, want %02X/%02X" % (
                cell // 80, cell % 80, got[cell * 2], got[cell * 2 + 1], want[cell * 2], want[cell * 2 + 1])
    return None


class Stop:
    """Where the debugger stopped a program: the screen, AX, and whether it
    was the installer (a child's calls stop as well)."""

    def __init__(self, screen, ax, installer):
        self.screen = screen
        self.ax = ax
        self.installer = installer

    @property
    def is_exit(self):
        return self.installer and self.ax >> 8 == 0x4C

    def text(self):
        return screen_text(self.screen)


class Machine:
    """One DOSBox with its C: drive in `root`/c, stopped by its debugger."""

    def __init__(self, root, program="KV-1070Z.EXE", args="", start_dir="\\DL", autoexec=(), breaks=()):
        self.root = root
        self.c = os.path.join(root, "c")
        self.session = "kvdos-%d-%s" % (os.getpid(), os.path.basename(root))
        self.program = program
        self.args = args
        self.start_dir = start_dir
        self.autoexec = list(autoexec)
        self.breaks = ["BPINT 16 0", "BPINT 21 4C"] + list(breaks)
        self.code_segment = None  # the installer's, from its first stop
        os.makedirs(os.path.join(root, "home"), exist_ok=True)
        os.makedirs(self.c, exist_ok=True)

    def path(self, dos_path):
        return os.path.join(self.c, *dos_path.lstrip("\\").split("\\"))

    def put(self, dos_path, data):
        os.makedirs(os.path.dirname(self.path(dos_path)), exist_ok=True)
        with open(self.path(dos_path), "wb") as f:
            f.write(data)

    def read(self, dos_path):
        with open(self.path(dos_path), "rb") as f:
            return f.read()

    def exists(self, dos_path):
        return os.path.exists(self.path(dos_path))

    def write_config(self):
        lines = [
            "[sdl]", "fullscreen=false", "output=surface",
            "[dosbox]", "machine=svga_s3", "memsize=16",
            "[cpu]", "core=normal", "cputype=386", "cycles=max",
            "[mixer]", "nosound=true", "[sblaster]", "sbtype=none", "[gus]", "gus=false",
            "[speaker]", "pcspeaker=false", "tandy=off", "disney=false",
            "[midi]", "mpu401=none", "mididevice=none", "[joystick]", "joysticktype=none",
            "[serial]", "serial1=disabled", "serial2=disabled", "serial3=disabled", "serial4=disabled",
            "[dos]", "xms=true", "ems=false", "umb=true", "keyboardlayout=none",
            "[autoexec]", "mount c %s" % self.c,
        ] + self.autoexec + [
            "c:", "cd %s" % self.start_dir,
            ("DEBUG %s %s" % (self.program, self.args)).rstrip(),
        ]
        with open(os.path.join(self.root, "dosbox.conf"), "w") as f:
            f.write("\n".join(lines) + "\n")

    # A tmux server of the machine's own, on a socket in its folder: the
    # user's own server is never touched, and nothing is left in /tmp.
    def tmux(self, *args, must=True):
        socket = os.path.join(self.root, "tmux.socket")
        return subprocess.run(["tmux", "-S", socket] + list(args), check=must, capture_output=True,
                              text=True).stdout

    def pane(self):
        return self.tmux("capture-pane", "-p", "-t", self.session)

    def command(self, line):
        self.tmux("send-keys", "-t", self.session, "-l", line)
        self.tmux("send-keys", "-t", self.session, "Enter")

    def start(self):
        self.write_config()
        env = "HOME=%s SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy" % os.path.join(self.root, "home")
        self.tmux("new-session", "-d", "-s", self.session, "-x", "160", "-y", "50",
                  "cd %s && env %s dosbox-debug -conf dosbox.conf; sleep 60" % (self.root, env))
        deadline = time.time() + STOP_SECONDS
        while "TYPE HELP" not in self.pane():
            check(time.time() < deadline, "the debugger did not come up")
            time.sleep(0.02)
        for line in self.breaks:
            self.command(line)
        self.go()
        return self

    def close(self):
        self.tmux("kill-server", must=False)

    def go(self):
        self.tmux("send-keys", "-t", self.session, "F5")

    def dump(self, address, count):
        """Memory as the debugger writes it; only once the program stands."""
        target = os.path.join(self.root, "MEMDUMP.BIN")
        if os.path.exists(target):
            os.remove(target)
        self.command("MEMDUMPBIN %s %X" % (address, count))
        deadline = time.time() + STOP_SECONDS
        while not (os.path.exists(target) and os.path.getsize(target) == count):
            check(time.time() < deadline, "the program did not stop (no dump of %s)" % address)
            time.sleep(0.01)
        time.sleep(0.01)
        with open(target, "rb") as f:
            return f.read()

    def stop(self):
        """The next stop: the screen, then AX and CS from the register view."""
        screen = self.dump("B800:0000", SCREEN_BYTES)
        pane = self.pane()
        ax, cs = re.search(r"EAX=([0-9A-F]{8})", pane), re.search(r"CS=([0-9A-F]{4})", pane)
        check(ax and cs, "no registers on the debugger's pane")
        if self.code_segment is None:
            self.code_segment = cs.group(1)
        return Stop(screen, int(ax.group(1), 16) & 0xFFFF, cs.group(1) == self.code_segment)

    def type(self, words):
        """Into the empty BIOS keyboard buffer (the program waits), then on."""
        check(len(words) <= 15, "the BIOS buffer holds 15 keys")
        data = " ".join("%02X %02X" % (w & 0xFF, w >> 8) for w in words)
        self.command("SM 0040:001E " + data)
        self.command("SM 0040:001A 1E 00 %02X 00" % (0x1E + 2 * len(words)))
        self.go()

    def key_buffer(self):
        """The key words waiting in the BIOS buffer, head to tail."""
        raw = self.dump("0040:001A", 0x24)
        head, tail = raw[0] | raw[1] << 8, raw[2] | raw[3] << 8
        words = []
        while head != tail:
            at = head - 0x1A
            words.append(raw[at] | raw[at + 1] << 8)
            head = 0x1E if head + 2 == 0x3E else head + 2
        return words

    def stack_used(self):
        """How deep the stack went: the entry fills the free stack with A5h
        bytes; the longest run of them ends where the deepest call stood."""
        ds = re.search(r"DS=([0-9A-F]{4})", self.pane()).group(1)
        segment = self.dump("%s:0000" % ds, 0xFFFC)
        best_end, best_len, run = 0, 0, 0
        for at, byte in enumerate(segment):
            run = run + 1 if byte == 0xA5 else 0
            if run > best_len:
                best_len, best_end = run, at + 1
        return STACK_TOP - best_end

    def run_keys(self, steps):
        """At each key wait the next key; the stop where the keys end."""
        for word in steps:
            stop = self.stop()
            check(not stop.is_exit, "ended early:\n" + stop.text())
            self.type([word])
        return self.stop()

    def stop_where(self, shows):
        """The first stop whose screen shows the text, going on past others
        (a child's own calls stop the program too); never past the exit."""
        for _ in range(200):
            stop = self.stop()
            if stop.is_exit or shows in stop.text():
                return stop
            self.go()
        raise Failure("never showed " + shows)

    def run_to_exit(self):
        for _ in range(200):
            stop = self.stop()
            if stop.is_exit:
                return stop
            self.go()
        raise Failure("no exit")


class CaseSet:
    """What the DOS programs' cases share: a work folder (TMPDIR's), the
    pages as the virtual PC draws them, the demo release and its payload.
    A case's machines record their folders in `made`."""

    def __init__(self, build, dos, prefix):
        self.build = build
        self.dos = dos
        self.demo = os.path.join(dos, "demo")
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.made = []
        cells = os.path.join(self.work, "cells")
        os.makedirs(cells)
        subprocess.run([os.path.join(build, "kvpagecells"), cells], check=True)
        self.pages = {}
        for name in os.listdir(cells):
            with open(os.path.join(cells, name), "rb") as f:
                self.pages[name[:-len(".cells")]] = f.read()

    def payload(self):
        folder = os.path.join(self.demo, "payload")
        files = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                files[name] = f.read()
        return files

    def run(self, names):
        """The named cases (all when none is), one line each; a Failure
        whose text starts with "SKIP " skips its case. The exit status."""
        names = names or [n[len("case_"):] for n in dir(self) if n.startswith("case_")]
        failed = skipped = 0
        began = time.time()
        for name in names:
            start = time.time()
            try:
                getattr(self, "case_" + name)()
                print("ok   %-22s %5.1f s" % (name, time.time() - start))
                # A passed case's machines go at once; a failed one's stay.
                for folder in self.made:
                    shutil.rmtree(folder)
            except Failure as e:
                if str(e).startswith("SKIP "):
                    skipped += 1
                    print("skip %-22s %s" % (name, str(e)[5:]))
                else:
                    failed += 1
                    print("FAIL %-22s %5.1f s\n%s" % (name, time.time() - start, e))
            self.made = []
            sys.stdout.flush()
        print("%d of %d cases passed%s in %.1f s" % (len(names) - failed - skipped, len(names),
                                                     ", %d skipped," % skipped if skipped else "",
                                                     time.time() - began))
        if failed == 0:
            shutil.rmtree(self.work)
        else:
            print("the machines stay in " + self.work)
        return 1 if failed else 0


class Cases(CaseSet):
    def __init__(self, build, dos):
        super().__init__(build, dos, "kvdosbox-")

    def machine(self, name, archive=None, **kwargs):
        """C:\\DL with the demo installer and a release archive beside it:
        the stamped one, or the given bytes."""
        m = Machine(os.path.join(self.work, name), **kwargs)
        self.made.append(m.root)
        with open(os.path.join(self.demo, "KV-1070Z.EXE"), "rb") as f:
            m.put("\\DL\\KV-1070Z.EXE", f.read())
        if archive is None:
            with open(os.path.join(self.demo, "KV-1070Z.ZIP"), "rb") as f:
                archive = f.read()
        m.put("\\DL\\KV-1070Z.ZIP", archive)
        return m

    def same_page(self, stop, name):
        diff = first_difference(stop.screen, self.pages[name])
        check(diff is None, "page %s differs from the virtual PC's, %s; the DOS screen:\n%s"
              % (name, diff, stop.text()))

    # --- The cases.

    def case_pages(self):
        """Every page of the road that the pictures show, with an archive that
        fails the test, to the last screen of a fresh installation."""
        m = self.machine("pages", archive=b"z" * 50000).start()
        try:
            self.same_page(m.stop(), "title")
            m.type(keys("x"))
            self.same_page(m.stop(), "licence")
            self.same_page(m.run_keys(keys("agree\r")), "release")
            # The test page with its gauge full stands until the archive's
            # close; then the warning page waits for a key.
            m.command("BPINT 21 3E")
            m.type([F10])
            self.same_page(m.stop(), "test")
            m.command("BPDEL *")
            for line in m.breaks:
                m.command(line)
            m.go()
            self.same_page(m.stop(), "warning")
            m.type([F10])
            self.same_page(m.stop(), "install")
            # The progress page stands, its gauge full, until the disk reset
            # that comes before the end.
            m.command("BPINT 21 0D")
            stop = m.run_keys(keys("C:\\KV") + [F10])
            self.same_page(stop, "progress")
            m.go()
            stop = m.stop()
            check(stop.is_exit and stop.ax & 0xFF == 0, "exit code %d" % (stop.ax & 0xFF))
            self.same_page(stop, "fresh-end")
        finally:
            m.close()

    def case_licence_wrong_words(self):
        """Only AGREE goes on: other words leave the page as it is; Escape
        cancels with exit code 0."""
        m = self.machine("licence").start()
        try:
            m.stop()
            m.type(keys("x"))
            stop = m.run_keys(keys("NO\r") + keys("AGRE\r"))
            check("AGREEMENT: ESC-Cancel" in row_text(stop.screen, 0), "left the licence:\n" + stop.text())
            m.type([ESCAPE])
            stop = m.run_to_exit()
            check(stop.ax & 0xFF == 0, "exit code %d" % (stop.ax & 0xFF))
            check("K'Varrel installation cancelled." in stop.text(), stop.text())
        finally:
            m.close()

    def case_fresh_install(self):
        """The stamped demo archive passes the test silently; the seventeen
        files equal the payload, the record stands in both directories, and
        K, V, Enter wait in the BIOS keyboard buffer at the end."""
        m = self.machine("fresh").start()
        try:
            m.stop()
            m.type(keys("x"))
            m.run_keys(keys("agree\r"))
            m.type([F10])
            stop = m.stop()
            self.same_page(stop, "install")
            stop = m.run_keys(keys("C:\\KV") + [F10])
            check(stop.is_exit, "no exit after the install page:\n" + stop.text())
            check(stop.ax & 0xFF == 0, "exit code %d:\n%s" % (stop.ax & 0xFF, stop.text()))
            check(m.key_buffer() == keys("KV\r"), "keys left: %s" % [hex(w) for w in m.key_buffer()])
            used = m.stack_used()
            check(used < STACK_BYTES, "the stack went %d bytes deep, past its %d" % (used, STACK_BYTES))
            print("     the fresh installation's stack went %d bytes deep" % used)
        finally:
            m.close()
        for name, data in self.payload().items():
            check(m.exists("\\KV\\" + name), "%s not installed" % name)
            check(m.read("\\KV\\" + name) == data, "%s differs from the payload" % name)
        record = m.read("\\DL\\KVARREL.INS")
        check(b"C:\\DL" in record and b"C:\\KV" in record, "record %r" % record)
        check(m.read("\\KV\\KVARREL.INS") == record, "the two records differ")

    def case_upgrade(self):
        """An upgrade through COMSPEC with the stand-ins: the export, the
        backup archive with the configuration, the previous release's files
        gone, the node list renamed; its pages as the virtual PC's."""
        m = self.machine("upgrade", archive=b"z" * 50000,
                         autoexec=["set PATH=Z:\\;C:\\TOOLS"], breaks=["BPINT 21 0D"])
        for tool in ("KV.EXE", "PKZIP.EXE"):
            with open(os.path.join(self.dos, tool), "rb") as f:
                m.put("\\TOOLS\\" + tool if tool == "PKZIP.EXE" else "\\KV\\" + tool, f.read())
        m.put("\\KV\\NODELIST.AUT", b"the old node list\r\n")
        m.put("\\KV\\KVARREL.DSI", b"the dial settings\r\n")
        m.put("\\KV\\KVMAILER.EXE", b"a program of the previous release")
        m.put("\\KV\\DATABASE.DAT", b"a file the new release no longer uses")
        m.start()
        try:
            m.stop()
            m.type(keys("x"))
            m.run_keys(keys("agree\r"))
            m.type([F10])
            m.stop()  # the warning page
            m.type([F10])
            m.run_keys(keys("C:\\KV"))
            m.type([F10])
            # The children's disk resets stop the program as well; the
            # installer's own come when the page says "upgraded": one
            # before the old files that nothing replaces go, one before
            # the completion line.
            self.same_page(m.stop_where("being upgraded"), "upgrade")
            m.go()
            stop = m.run_to_exit()
            check(stop.is_exit and stop.ax & 0xFF == 0, "exit code %d" % (stop.ax & 0xFF))
            self.same_page(stop, "upgrade-end")
            check(m.key_buffer() == [], "keys were left after an upgrade")
        finally:
            m.close()
        export = m.read("\\KV\\KVARREL.AUT")
        check(export.startswith(b"; K'Varrel configuration export"), "export %r" % export)
        with zipfile.ZipFile(m.path("\\KV\\OLD-CFG.ZIP")) as z:
            check(z.testzip() is None, "OLD-CFG.ZIP is damaged")
            members = {i.filename: z.read(i) for i in z.infolist()}
        check(sorted(members) == ["KVARREL.AUT", "KVARREL.DSI", "NODELIST.AUT"], "backup holds %s" % sorted(members))
        check(members["KVARREL.DSI"] == b"the dial settings\r\n", "the backup's KVARREL.DSI")
        check(members["NODELIST.AUT"] == b"the old node list\r\n", "the backup's NODELIST.AUT")
        check(not m.exists("\\KV\\KVMAILER.EXE"), "KVMAILER.EXE was not removed")
        check(not m.exists("\\KV\\DATABASE.DAT"), "DATABASE.DAT was not removed")
        check(not m.exists("\\KV\\NODELIST.AUT"), "NODELIST.AUT is still there")
        check(m.read("\\KV\\KVNL.AUT") == b"the old node list\r\n", "KVNL.AUT")
        check(m.read("\\KV\\KV.EXE") == self.payload()["KV.EXE"], "KV.EXE is not the new release's")

    def case_refusals(self):
        """A parameter, and a package cut short: one line each, exit code 200."""
        with open(os.path.join(self.demo, "KV-1070Z.EXE"), "rb") as f:
            package = f.read()
        for name, args, cut, line in [
                ("parameter", "X", False, "No parameters are applicable"),
                ("cut", "", True, "Release file invalid"),
                ("stub-only", "", "stub", "Release file empty")]:
            m = self.machine(name, args=args)
            if cut == "stub":
                m.put("\\DL\\KV-1070Z.EXE", package[:46360])
            elif cut:
                m.put("\\DL\\KV-1070Z.EXE", package[:-1000])
            m.start()
            try:
                stop = m.run_to_exit()
            finally:
                m.close()
            check(stop.ax & 0xFF == 200, "%s: exit code %d" % (name, stop.ax & 0xFF))
            check(line in stop.text(), "%s: no %r on the screen:\n%s" % (name, line, stop.text()))

    def case_mode_43_lines(self):
        """Started in 80 x 43 (which QEMU's VGA BIOS cannot set): the pages
        in 80 x 25, and at the exit 43 lines of the 8 x 8 font again, the old
        text gone and the last message on the screen."""
        m = self.machine("mode43", autoexec=["C:\\TOOLS\\SETMODE.EXE 43"])
        with open(os.path.join(self.dos, "SETMODE.EXE"), "rb") as f:
            m.put("\\TOOLS\\SETMODE.EXE", f.read())
        m.start()
        try:
            m.stop()
            during = m.dump("0040:0000", 0x100)
            m.type(keys("x"))
            m.stop()
            m.type([ESCAPE])
            stop = m.run_to_exit()
            after = m.dump("0040:0000", 0x100)
            screen = m.dump("B800:0000", 80 * 43 * 2)
        finally:
            m.close()
        check((during[0x4A], during[0x84]) == (80, 24), "the pages were shown in %d x %d" % (during[0x4A], during[0x84] + 1))
        check((after[0x49], after[0x4A], after[0x84], after[0x85]) == (3, 80, 42, 8),
              "left in mode %02Xh, %d x %d, font %d" % (after[0x49], after[0x4A], after[0x84] + 1, after[0x85]))
        text = "\n".join(row_text(screen, r) for r in range(43))
        check("o" * 10 not in text, "old text stayed on the screen:\n" + text)
        check("K'Varrel installation cancelled." in text, "the last message is gone:\n" + text)
        check(stop.ax & 0xFF == 0, "exit code %d" % (stop.ax & 0xFF))

    def case_full_disk(self):
        """An install directory on a floppy too small for the release: the
        disk-space test stops the run with the shortfall."""
        image = os.path.join(self.work, "floppy.img")
        # mkfs.fat lives in sbin, which a user's PATH (or make's in an empty
        # environment) leaves out; making an image file needs no root.
        mkfs = shutil.which("mkfs.fat", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
        check(mkfs is not None, "full disk: mkfs.fat (dosfstools) not found")
        subprocess.run([mkfs, "-C", image, "1440"], check=True, capture_output=True)
        m = self.machine("fulldisk", autoexec=["imgmount a %s -t floppy" % image])
        m.start()
        try:
            m.stop()
            m.type(keys("x"))
            m.run_keys(keys("agree\r"))
            m.type([ESCAPE])  # no test
            m.stop()
            stop = m.run_keys(keys("A:\\KV") + [F10])
        finally:
            m.close()
        check(stop.ax & 0xFF == 200, "exit code %d:\n%s" % (stop.ax & 0xFF, stop.text()))
        check(re.search(r"Insufficient disk space, an additional \d+k is required\.", stop.text()),
              "no shortfall on the screen:\n" + stop.text())


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    return Cases(sys.argv[1], sys.argv[2]).run(sys.argv[3:])


if __name__ == "__main__":
    sys.exit(main())
