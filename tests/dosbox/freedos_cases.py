#!/usr/bin/env python3
"""The DOS program's cases on a real DOS: the FreeDOS boot floppy with its
own COMMAND.COM, booted under QEMU (and once under Bochs, which checks
segment limits as a real processor does).

Each case makes a floppy copy whose AUTOEXEC.BAT prepares the prompt, and a
FAT16 hard disk C: with the demo release in C:\\DL; it types at the real
prompt through QEMU's monitor (sendkey), reads the text buffer and the BIOS
data area (pmemsave) and, after the machine is stopped, reads the files and
their dates back from the disk's FAT with mtools.

    freedos_cases.py BUILD_DIR DOS_DIR FLOPPY [CASE...]

BUILD_DIR holds kvpagecells; DOS_DIR is what scripts/dos-build.sh made
(demo/, KV.EXE, PKZIP.EXE, SETMODE.EXE); FLOPPY is the FreeDOS boot floppy,
which is only copied. Exits 77 (skipped), naming what is missing, when QEMU,
mtools, mkfs.fat or the floppy are not there; a case that needs Bochs says
it was skipped without it.
"""
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dosbox_cases import F10, CaseSet, Failure, check, first_difference, keys  # noqa: E402

SKIP = 77
WAIT_SECONDS = 60
# The hard disk: 65 cylinders of 16 heads and 63 sectors, one FAT16
# partition (type 06h) from LBA 2048 to the end of the last cylinder.
HEADS, SECTORS, CYLINDERS = 16, 63, 65
PARTITION_LBA = 2048
DISK_SECTORS = HEADS * SECTORS * CYLINDERS
PARTITION_OFFSET = PARTITION_LBA * 512
RELEASE_DATE = "1992-05-29  17:00"
BOCHS_BIOS = "/usr/share/bochs/BIOS-bochs-latest"
BOCHS_VGA_BIOS = "/usr/share/bochs/VGABIOS-lgpl-latest"
DATA_FILES = ["DATABASE.DAT", "DATABASE.IX", "KVNODEL.DAT", "KVNODEL.IX", "KVQUEUE.DAT", "KVQUEUE.IX"]

# A .COM program of 17 bytes that stays resident with all memory but
# `kib` KiB: DX = top of memory (PSP:2) - PSP - kib * 64 paragraphs, 3100h.
def memory_eater(kib):
    return (b"\x8b\x16\x02\x00" b"\x8c\xc8" b"\x29\xc2" b"\x81\xea" + struct.pack("<H", kib * 64) +
            b"\xb8\x00\x31" b"\xcd\x21")


def tool(name):
    return shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True).stdout


# --- The screen as QEMU's monitor reads it.

def cells_text(cells, columns, rows):
    return "\n".join(bytes(cells[(r * columns + c) * 2] for c in range(columns)).decode("cp437").rstrip()
                     for r in range(rows))


class Bios:
    """The BIOS data area's video and keyboard fields, from 0040:0000."""

    def __init__(self, raw):
        self.raw = raw
        self.equipment = raw[0x10] | raw[0x11] << 8
        self.mode = raw[0x49]
        self.columns = raw[0x4A] | raw[0x4B] << 8
        self.rows = (raw[0x84] or 24) + 1
        self.font = raw[0x85] | raw[0x86] << 8
        self.cursor_col, self.cursor_row = raw[0x50], raw[0x51]
        self.keys_waiting = (raw[0x1A] | raw[0x1B] << 8) != (raw[0x1C] | raw[0x1D] << 8)

    def __str__(self):
        return "mode %02Xh, %d x %d, font %d" % (self.mode, self.columns, self.rows, self.font)

    @property
    def text_segment(self):
        return 0xB0000 if self.mode == 7 else 0xB8000


# QEMU's key names for what the cases type.
KEY_NAMES = {"\r": "ret", " ": "spc", "\\": "backslash", ":": "shift-semicolon", "-": "minus",
             ".": "dot", "\x1b": "esc"}


def key_names(text):
    names = []
    for c in text:
        if c in KEY_NAMES:
            names.append(KEY_NAMES[c])
        elif c.isupper():
            names.append("shift-" + c.lower())
        else:
            names.append(c)
    return names


class Qemu:
    """One PC with the floppy copy in A: and the hard disk image in C:."""

    def __init__(self, root, floppy, disk):
        self.root = root
        self.floppy = floppy
        self.disk = disk
        self.process = None
        self.monitor = None

    def start(self):
        sock = os.path.join(self.root, "monitor.sock")
        self.process = subprocess.Popen(
            ["qemu-system-i386", "-M", "pc", "-cpu", "486", "-m", "16", "-display", "none", "-vga", "std",
             "-drive", "file=%s,if=floppy,format=raw" % self.floppy,
             "-drive", "file=%s,if=ide,format=raw" % self.disk, "-boot", "a",
             "-monitor", "unix:%s,server,nowait" % sock, "-no-reboot"],
            cwd=self.root, stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.root, "qemu.log"), "w"))
        deadline = time.time() + WAIT_SECONDS
        while True:
            try:
                self.monitor = socket.socket(socket.AF_UNIX)
                self.monitor.connect(sock)
                break
            except OSError:
                self.monitor.close()
                check(self.process.poll() is None and time.time() < deadline, "QEMU did not start")
                time.sleep(0.05)
        self.reply()
        return self

    def reply(self):
        data = b""
        while not data.endswith(b"(qemu) "):
            chunk = self.monitor.recv(4096)
            check(chunk, "QEMU's monitor went away")
            data += chunk
        return data.decode("latin-1")

    def command(self, line):
        self.monitor.sendall(line.encode() + b"\n")
        return self.reply()

    def memory(self, address, count):
        """Guest memory; the file name is relative (the monitor would read a
        path as a division)."""
        name = "mem.bin"
        path = os.path.join(self.root, name)
        if os.path.exists(path):
            os.remove(path)
        self.command("pmemsave 0x%x %d %s" % (address, count, name))
        with open(path, "rb") as f:
            return f.read()

    def bios(self):
        return Bios(self.memory(0x400, 0x100))

    def screen(self):
        """The text buffer of the present mode, as (cells, columns, rows)."""
        b = self.bios()
        return self.memory(b.text_segment, b.columns * b.rows * 2), b.columns, b.rows

    def text(self):
        return cells_text(*self.screen())

    def type(self, text):
        for name in key_names(text):
            self.command("sendkey " + name)
            time.sleep(0.03)

    def key(self, name):
        self.command("sendkey " + name)

    def wait_for(self, what, seconds=WAIT_SECONDS):
        """Until the screen shows the text (a string, or a test of the
        screen's text); fails with the screen as it stands."""
        deadline = time.time() + seconds
        while True:
            text = self.text()
            if (what(text) if callable(what) else what in text):
                return text
            check(time.time() < deadline, "the screen never showed %s:\n%s" % (
                what if isinstance(what, str) else "what was asked", text))
            time.sleep(0.1)

    def wait_page(self, page, rows=25):
        """Until the first `rows` rows equal the page's cells."""
        size = rows * 160
        deadline = time.time() + WAIT_SECONDS
        while True:
            cells, columns, _ = self.screen()
            if columns == 80 and cells[:size] == page[:size]:
                return
            if time.time() >= deadline:
                diff = first_difference(cells[:size] + bytes(4000 - size), page[:size] + bytes(4000 - size)) \
                    if columns == 80 else "%d columns" % columns
                raise Failure("the page never appeared (%s):\n%s" % (diff, cells_text(cells, columns, rows)))
            time.sleep(0.1)

    def shows_page(self, page, rows):
        """Whether the screen holds the page's first `rows` rows, moved up
        by what DOS wrote after it (at most 5 rows)."""
        cells, columns, _ = self.screen()
        return columns == 80 and any(cells[:(rows - k) * 160] == page[k * 160:rows * 160] for k in range(6))

    def stop(self):
        if self.monitor:
            try:
                self.monitor.sendall(b"quit\n")
            except OSError:
                pass
            self.monitor.close()
        if self.process:
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


# --- The disks.

def make_hard_disk(path):
    """A raw disk with an MBR and one active FAT16 partition, formatted."""
    def chs(lba):
        c, h, s = lba // (HEADS * SECTORS), lba // SECTORS % HEADS, lba % SECTORS + 1
        return bytes([h, s | (c >> 8) << 6, c & 0xFF])
    entry = (b"\x80" + chs(PARTITION_LBA) + b"\x06" + chs(DISK_SECTORS - 1) +
             struct.pack("<II", PARTITION_LBA, DISK_SECTORS - PARTITION_LBA))
    mbr = bytearray(512)
    mbr[446:462] = entry
    mbr[510:512] = b"\x55\xaa"
    with open(path, "wb") as f:
        f.write(mbr)
        f.truncate(DISK_SECTORS * 512)
    run(tool("mkfs.fat"), "-F", "16", "-g", "%d/%d" % (HEADS, SECTORS), "-R", "1", "-h", str(PARTITION_LBA),
        "--offset", str(PARTITION_LBA), path, str((DISK_SECTORS - PARTITION_LBA) // 2))


class Disk:
    """C: of a case, reached with mtools at the partition's offset."""

    def __init__(self, path):
        self.image = "%s@@%d" % (path, PARTITION_OFFSET)
        self.work = path + ".files"
        os.makedirs(self.work, exist_ok=True)

    @staticmethod
    def mtools_path(dos_path):
        return "::" + dos_path.replace("\\", "/")

    def put(self, dos_path, data):
        folder = dos_path.rsplit("\\", 1)[0]
        if folder:
            parts = folder.strip("\\").split("\\")
            for i in range(len(parts)):
                sub = "\\" + "\\".join(parts[:i + 1])
                subprocess.run(["mmd", "-D", "s", "-i", self.image, self.mtools_path(sub)], capture_output=True)
        local = os.path.join(self.work, "put")
        with open(local, "wb") as f:
            f.write(data)
        run("mcopy", "-o", "-i", self.image, local, self.mtools_path(dos_path))

    def read(self, dos_path):
        local = os.path.join(self.work, "got")
        if os.path.exists(local):
            os.remove(local)
        result = subprocess.run(["mcopy", "-n", "-i", self.image, self.mtools_path(dos_path), local],
                                capture_output=True)
        if result.returncode != 0:
            return None
        with open(local, "rb") as f:
            return f.read()

    def exists(self, dos_path):
        return self.read(dos_path) is not None

    def dates(self, dos_folder):
        """Each file's date and time in the folder, as the FAT holds them."""
        listing = run("mdir", "-i", self.image, self.mtools_path(dos_folder))
        dates = {}
        for line in listing.splitlines():
            m = re.match(r"^(\S+)\s+(\S*)\s+\d+ (\d{4}-\d\d-\d\d)\s+(\d+:\d\d)", line)
            if m and m.group(1) not in (".", ".."):
                name = m.group(1) + ("." + m.group(2) if m.group(2) else "")
                dates[name] = "%s  %s" % (m.group(3), m.group(4).rjust(5))
        return dates


# --- The cases.

class Cases(CaseSet):
    def __init__(self, build, dos, floppy):
        super().__init__(build, dos, "kvfreedos-")
        self.floppy = floppy

    def file(self, *parts):
        with open(os.path.join(*parts), "rb") as f:
            return f.read()

    def machine(self, name, autoexec=(), files=None):
        """A floppy copy whose AUTOEXEC.BAT runs `autoexec` and leaves the
        prompt in C:\\DL, and C: with the demo release and `files`."""
        root = os.path.join(self.work, name)
        os.makedirs(root)
        self.made.append(root)
        floppy = os.path.join(root, "a.img")
        shutil.copyfile(self.floppy, floppy)
        lines = ["@ECHO OFF", "SET PATH=A:\\;C:\\TOOLS", "C:", "CD \\DL"] + list(autoexec)
        batch = os.path.join(root, "AUTOEXEC.BAT")
        with open(batch, "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode())
        run("mcopy", "-o", "-i", floppy, batch, "::/AUTOEXEC.BAT")
        disk_path = os.path.join(root, "c.img")
        make_hard_disk(disk_path)
        disk = Disk(disk_path)
        disk.put("\\DL\\KV-1070Z.EXE", self.file(self.demo, "KV-1070Z.EXE"))
        disk.put("\\DL\\KV-1070Z.ZIP", self.file(self.demo, "KV-1070Z.ZIP"))
        for dos_path, data in (files or {}).items():
            disk.put(dos_path, data)
        return Qemu(root, floppy, disk_path), disk

    def through_install_page(self, pc):
        """From the prompt in C:\\DL: the installer started, the title, the
        licence, the release page and the silent test, C:\\KV, F10."""
        pc.wait_for("C:\\DL>")
        pc.type("KV-1070Z\r")
        pc.wait_page(self.pages["title"])
        pc.type("x")
        pc.wait_page(self.pages["licence"])
        pc.type("agree\r")
        pc.wait_page(self.pages["release"])
        pc.key("f10")
        pc.wait_page(self.pages["install"])
        pc.type("C:\\KV")
        pc.key("f10")

    def check_release_files(self, disk):
        payload = self.payload()
        dates = disk.dates("\\KV")
        for name, data in sorted(payload.items()):
            check(disk.read("\\KV\\" + name) == data, "%s on C:\\KV differs from the payload" % name)
            check(dates.get(name) == RELEASE_DATE, "%s is dated %s in the FAT, not %s" % (
                name, dates.get(name), RELEASE_DATE))

    def case_fresh(self):
        """The fresh road through FreeDOS's COMMAND.COM: the pages as the
        virtual PC draws them, the seventeen files byte-equal and dated
        29 May 1992 17:00 in the FAT, and the K, V, Enter left in the
        keyboard buffer reaching the prompt, which stands in C:\\KV, and
        starting the demo's KV.EXE there, which ends cleanly."""
        pc, disk = self.machine("fresh")
        pc.start()
        try:
            self.through_install_page(pc)
            text = pc.wait_for(lambda t: t.rstrip().endswith("C:\\KV>") and "C:\\KV>KV" in t
                               or "Invalid Opcode" in t)
            check("Invalid Opcode" not in text, "the keys left at the prompt crashed DOS:\n" + text)
            check(pc.shows_page(self.pages["fresh-end"], 20), "not the last page of a fresh installation:\n" + text)
            check("K'Varrel release 1070, demonstration" in text, "KV.EXE said nothing:\n" + text)
            check(not pc.bios().keys_waiting, "keys still wait in the BIOS buffer")
        finally:
            pc.stop()
        self.check_release_files(disk)
        record = disk.read("\\DL\\KVARREL.INS")
        check(record and b"C:\\DL" in record and b"C:\\KV" in record, "record %r" % record)
        check(disk.read("\\KV\\KVARREL.INS") == record, "the two records differ")

    def upgrade_machine(self, name, autoexec=()):
        old = {
            "\\KV\\KV.EXE": self.file(self.dos, "KV.EXE"),
            "\\TOOLS\\PKZIP.EXE": self.file(self.dos, "PKZIP.EXE"),
            "\\KV\\NODELIST.AUT": b"the old node list\r\n",
            "\\KV\\KVARREL.DSI": b"the dial settings\r\n",
            "\\KV\\KVMAILER.EXE": b"a program of the previous release",
        }
        for data_file in DATA_FILES:
            old["\\KV\\" + data_file] = b"the user's data: " + data_file.encode()
        return self.machine(name, autoexec=autoexec, files=old)

    def case_upgrade(self):
        """An upgrade through FreeDOS's COMMAND.COM as COMSPEC: the export,
        the backup archive, the data files and the previous release's files
        gone once the export stands, the node list renamed, no keys left."""
        pc, disk = self.upgrade_machine("upgrade")
        pc.start()
        try:
            self.through_install_page(pc)
            text = pc.wait_for(lambda t: "complete" in t and t.rstrip().endswith(">"))
            check(pc.shows_page(self.pages["upgrade-end"], 22), "not the last page of an upgrade:\n" + text)
            check(not pc.bios().keys_waiting, "keys were left after an upgrade")
        finally:
            pc.stop()
        export = disk.read("\\KV\\KVARREL.AUT")
        check(export and export.startswith(b"; K'Varrel configuration export"), "export %r" % export)
        archive = disk.read("\\KV\\OLD-CFG.ZIP")
        check(archive is not None, "no OLD-CFG.ZIP")
        path = os.path.join(disk.work, "OLD-CFG.ZIP")
        with open(path, "wb") as f:
            f.write(archive)
        with zipfile.ZipFile(path) as z:
            check(z.testzip() is None, "OLD-CFG.ZIP is damaged")
            members = sorted(i.filename for i in z.infolist())
        check(members == ["KVARREL.AUT", "KVARREL.DSI", "NODELIST.AUT"], "backup holds %s" % members)
        for gone in ["KVMAILER.EXE", "NODELIST.AUT"] + DATA_FILES:
            check(not disk.exists("\\KV\\" + gone), "%s is still there" % gone)
        check(disk.read("\\KV\\KVNL.AUT") == b"the old node list\r\n", "KVNL.AUT")
        self.check_release_files(disk)

    def case_upgrade_little_memory(self):
        """An upgrade on a PC whose memory a resident program has taken, so
        that COMMAND.COM cannot start for the export: the data files stay,
        a NOTE says that the configuration was not exported, and the rest
        of the upgrade completes with the release's files."""
        pc, disk = self.upgrade_machine("lowmem", autoexec=["C:\\TOOLS\\EATMEM.COM"])
        disk.put("\\TOOLS\\EATMEM.COM", memory_eater(72))
        pc.start()
        try:
            self.through_install_page(pc)
            text = pc.wait_for(lambda t: t.rstrip().endswith(">"))
        finally:
            pc.stop()
        kept = [name for name in DATA_FILES if disk.read("\\KV\\" + name) == b"the user's data: " + name.encode()]
        check(kept == DATA_FILES, "with no export, the data files were deleted (kept: %s):\n%s" % (kept, text))
        check(re.search(r"NOTE:[^\n]*export", text, re.I), "no NOTE that the configuration was not exported:\n" + text)
        check("complete" in text, "the upgrade did not complete:\n" + text)
        check(not disk.exists("\\KV\\KVARREL.AUT"), "a KVARREL.AUT appeared without an export")
        self.check_release_files(disk)

    # The display modes: the installer shows its pages in 80 x 25 and gives
    # the screen back in the mode it found, with its last message readable.
    def mode_run(self, name, mode):
        """The installer started in SETMODE's mode and cancelled on the
        licence page: the BIOS state before, during and after, and the
        screen after the exit."""
        pc, disk = self.machine(name, autoexec=["C:\\TOOLS\\SETMODE.EXE " + mode])
        disk.put("\\TOOLS\\SETMODE.EXE", self.file(self.dos, "SETMODE.EXE"))
        pc.start()
        try:
            pc.wait_for("C:\\DL>")
            before = pc.bios()
            pc.type("KV-1070Z\r")
            # The splash box comes after the keys typed early are discarded.
            pc.wait_for("Tessaline")
            during = pc.bios()
            title = pc.screen()
            pc.type("x")
            pc.wait_for("AGREEMENT: ESC")
            pc.key("esc")
            pc.wait_for(lambda t: re.search(r"cancelled\.[\s\S]*C:\\DL>", t))
            after = pc.bios()
            screen = pc.screen()
        finally:
            pc.stop()
        return before, during, after, title, screen

    def check_mode_kept(self, mode, columns, rows):
        before, during, after, _, (cells, cols, nrows) = self.mode_run("mode" + mode, mode)
        check((before.columns, before.rows) == (columns, rows), "SETMODE %s gave %s" % (mode, before))
        check((during.columns, during.rows) == (80, 25), "the pages were shown in %s" % during)
        check((after.mode, after.columns, after.rows, after.font) == (before.mode, before.columns, before.rows,
                                                                      before.font),
              "started in %s, left in %s" % (before, after))
        text = cells_text(cells, cols, nrows)
        check("o" * 10 not in text, "old text stayed on the screen:\n" + text)
        check("K'Varrel installation cancelled." in text, "the last message is gone:\n" + text)

    # 80 x 43 is DOSBox's case: QEMU's VGA BIOS sets no 350-line mode.
    def case_mode_50_lines(self):
        """Started in 80 x 50: pages in 80 x 25, then 50 lines of the 8 x 8
        font again, no old text left, the last message readable."""
        self.check_mode_kept("50", 80, 50)

    def case_mode_40_columns(self):
        """Started in 40 x 25: pages in 80 x 25, then 40 columns again with
        the last message written there."""
        self.check_mode_kept("40", 40, 25)

    def case_mode_monochrome(self):
        """On a monochrome adapter the title page, pattern included, uses
        only what such a display shows: normal, bright, reverse video; no
        colour attribute that a monochrome card underlines."""
        before, during, after, (cells, columns, rows), _ = self.mode_run("mono", "MONO")
        check(before.mode == 7 and before.equipment & 0x30 == 0x30, "SETMODE MONO gave %s" % before)
        check(during.mode == 7, "the pages were shown in %s" % during)
        attrs = sorted({cells[i + 1] for i in range(0, 4000, 2)})
        check(set(attrs) <= {0x07, 0x0F, 0x70}, "the monochrome title page holds attributes %s:\n%s" % (
            " ".join("%02Xh" % a for a in attrs), cells_text(cells, columns, rows)))
        check(after.mode == 7, "left in %s" % after)

    def case_bochs_fresh(self):
        """The fresh road once under Bochs, which faults a read past a
        segment's 64 KiB as a real processor does (and then hangs): the
        installation completes and Bochs's log holds no processor error."""
        check(tool("bochs"), "SKIP bochs is not installed")
        check(os.path.exists(BOCHS_BIOS), "SKIP %s is missing (bochsbios)" % BOCHS_BIOS)
        check(os.path.exists(BOCHS_VGA_BIOS), "SKIP %s is missing (vgabios)" % BOCHS_VGA_BIOS)
        pc, disk = self.machine("bochs")
        pc = Bochs(pc.root, pc.floppy, pc.disk).start()
        try:
            pc.wait_for("C:\\DL>")
            pc.type(keys("KV-1070Z\r"))
            pc.wait_for("Press any key to begin")
            pc.wait_for("Tessaline")  # the splash box: the key now ends the page
            pc.type(keys("x"))
            pc.wait_for("AGREEMENT: ESC")
            pc.type(keys("agree\r"))
            pc.wait_for("INTEGRITY TEST: F10")
            pc.type([F10])
            pc.wait_for("DIRECTORY TO INSTALL", seconds=300)
            pc.type(keys("C:\\KV") + [F10])
            pc.wait_for(lambda t: t.rstrip().endswith("C:\\KV>"), seconds=600)
        finally:
            pc.stop()
        self.check_release_files(disk)


class Bochs:
    """The PC under Bochs, its debugger on standard input: it stops the
    machine on SIGINT, reads the screen with writemem and types by writing
    key words into the BIOS keyboard buffer (setpmem)."""

    def __init__(self, root, floppy, disk):
        self.root = root
        self.config = os.path.join(root, "bochsrc")
        self.log = os.path.join(root, "bochs.log")
        self.out_path = os.path.join(root, "bochs.out")
        with open(self.config, "w") as f:
            f.write("\n".join([
                "megs: 16",
                "romimage: file=%s" % BOCHS_BIOS,
                "vgaromimage: file=%s" % BOCHS_VGA_BIOS,
                "floppya: 1_44=%s, status=inserted" % floppy,
                "ata0-master: type=disk, path=%s, mode=flat, cylinders=%d, heads=%d, spt=%d" % (
                    disk, CYLINDERS, HEADS, SECTORS),
                "boot: floppy", "cpu: model=pentium, ips=50000000",
                'display_library: rfb, options="timeout=0"',
                "log: %s" % self.log, "panic: action=fatal", "error: action=report",
                "info: action=ignore", "debug: action=ignore", "mouse: enabled=0", "clock: sync=none",
                "sound: waveoutdrv=dummy", "speaker: enabled=0", ""]))
        self.process = None
        self.prompts = 0
        self.running = False

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("latin-1")

    def await_prompt(self, seconds=WAIT_SECONDS):
        """Until the debugger asks for its next command."""
        deadline = time.time() + seconds
        while self.output().count("<bochs:") <= self.prompts:
            check(self.process.poll() is None, "Bochs ended:\n" + self.output()[-2000:])
            check(time.time() < deadline, "Bochs's debugger did not answer")
            time.sleep(0.02)
        self.prompts = self.output().count("<bochs:")

    def debug(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()
        self.await_prompt()

    def start(self):
        self.process = subprocess.Popen(["bochs", "-q", "-f", self.config], cwd=self.root, stdin=subprocess.PIPE,
                                        stdout=open(self.out_path, "wb"), stderr=subprocess.STDOUT)
        self.await_prompt()
        self.go()
        return self

    def go(self):
        """On; a SIGINT while the debugger still reads its command is lost,
        so the machine gets a moment to take it."""
        self.process.stdin.write(b"c\n")
        self.process.stdin.flush()
        self.running = True
        time.sleep(0.2)

    def halt(self):
        """Stops the machine; a signal that came while Bochs could not take
        it is sent again."""
        if not self.running:
            return
        self.running = False
        for _ in range(WAIT_SECONDS):
            self.process.send_signal(signal.SIGINT)
            try:
                self.await_prompt(seconds=1)
                return
            except Failure:
                check(self.process.poll() is None, "Bochs ended:\n" + self.output()[-2000:])
        raise Failure("Bochs did not stop on SIGINT")

    def screen_text(self):
        path = os.path.join(self.root, "screen.bin")
        if os.path.exists(path):
            os.remove(path)
        self.debug('writemem "screen.bin" 0xb8000 4000')
        with open(path, "rb") as f:
            return cells_text(f.read(), 80, 25)

    def wait_for(self, what, seconds=WAIT_SECONDS):
        """Until the screen shows the text or passes the test; the machine
        is left stopped."""
        deadline = time.time() + seconds
        while True:
            self.halt()
            text = self.screen_text()
            errors = self.processor_errors()
            check(not errors, "Bochs logged processor errors:\n%s\n%s" % ("\n".join(errors), text))
            if (what(text) if callable(what) else what in text):
                return text
            check(time.time() < deadline, "the screen never showed %s:\n%s" % (
                what if isinstance(what, str) else "what was asked", text))
            self.go()
            time.sleep(0.3)

    def type(self, words):
        """Into the BIOS buffer of a stopped machine, emptied first; then on."""
        check(len(words) <= 15, "the BIOS buffer holds 15 keys")
        for i, word in enumerate(words):
            self.debug("setpmem 0x%x 2 0x%04x" % (0x41E + 2 * i, word))
        self.debug("setpmem 0x41a 2 0x001e")
        self.debug("setpmem 0x41c 2 0x%04x" % (0x1E + 2 * len(words)))
        self.go()

    def processor_errors(self):
        """The first few processor errors of the log (a fault repeats
        without end: the log is not read whole)."""
        errors = []
        if os.path.exists(self.log):
            with open(self.log, "rb") as f:
                for line in f:
                    if re.search(rb"e\[CPU", line):
                        errors.append(line.decode("latin-1").rstrip())
                        if len(errors) == 5:
                            break
        return errors

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    build, dos, floppy = sys.argv[1:4]
    missing = [name for name in ("qemu-system-i386", "mcopy", "mdir", "mkfs.fat") if not tool(name)]
    if not os.path.exists(floppy):
        missing.append(floppy)
    if missing:
        print("skipped: not found: %s" % ", ".join(missing))
        return SKIP
    return Cases(build, dos, floppy).run(sys.argv[4:])


if __name__ == "__main__":
    sys.exit(main())
