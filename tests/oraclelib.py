"""The oracle of `tovrin --check`: boards built on disk, the check run on one
copy and a real run on an identical copy, and the check's report held
against what the run did.

The report is held to these rules, whatever else it prints:
- its last line is "result: WORD: ..." (ready, quiet, waiting, failing), its
  status 0 for ready and 1 otherwise, and it changes no file;
- for each slot a run reaches, in list order, a line "security file NAME:"
  that says "would be created", "would be replaced", "would be rewritten in
  place" or "refused"; a slot that is not reached has no such line, or one
  that says "not rebuilt";
- ready and waiting (but waiting for an entry that "would leave every file
  as it is", which holds as quiet): the run ends with status 0, says nothing on standard
  error but the in-place notice and warnings ("tovrin: warning: ...") and
  rebuilds every listed file; quiet: the run ends with status 0, changes
  nothing and says at most one line more; failing: the run ends with a
  nonzero status, or with status 0 and another "tovrin:" line, and leaves a
  listed file unbuilt. A nonzero status is one the report names ("Runtime
  error NNN");
- each way holds for the file: created, replaced (a new inode with the old
  owner, mode and attributes), rewritten in place (the same inode, and one
  notice per real directory on standard error), refused (unchanged);
- the files end as rebuilding them one after another in list order leaves
  them: each is its template as it stands at that moment (less the Ctrl-Z
  that ends a 512-byte block) followed by one banner, the same for all,
  that names the newest caller; an entry without a logon line is not
  announced at all.
"""

import dataclasses
import os
import pathlib
import pwd
import random
import re
import shutil
import stat
import subprocess

import testlib
from testlib import record

WAYS = ("would be created", "would be replaced", "would be rewritten in place", "refused")
NOT_REBUILT = "not rebuilt"
IN_PLACE_NOTICE = re.compile(r"^tovrin: rewriting security files in place in (.+?): ")
SKIP_PHRASES = ("Local", "Access Denied", "Scheduled Event", "Automatic Disconnect",
                "NEW CALLER LOG CREATED", "Sorry,  minimum supported", "Security Violation(s)",
                "Remote Event Failed to Execute", "Automatic Lock-Out completed", "Abnormally")
COLOURS = "   11   11   11   11   11   14   11   10   11    3   14    3   11   13   11" \
          "   11   14   14   14   11   15   15   11   15   15   15   15"
CTRL_Z = 0x1A

IS_ROOT = os.geteuid() == 0
NOBODY = pwd.getpwnam("nobody")


# ---------------------------------------------------------------------------
# The board: what a generator or a fixed case lays out in a directory.

@dataclasses.dataclass
class Board:
    root: pathlib.Path                      # the prototype, copied for each program
    description: list = dataclasses.field(default_factory=list)
    cfg: bytes = b""
    env: dict = dataclasses.field(default_factory=dict)   # "{board}" stands for the copy
    as_nobody: bool = False
    keep_root: set = dataclasses.field(default_factory=set)    # entries root keeps
    absolute_links: dict = dataclasses.field(default_factory=dict)  # link -> target, per copy

    def note(self, text):
        self.description.append(text)

    def path(self, rel):
        return self.root / rel

    def write(self, rel, data, mode=None):
        path = self.path(rel)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        if mode is not None:
            os.chmod(path, mode)

    def mkdir(self, rel, mode=None):
        path = self.path(rel)
        path.mkdir(parents=True, exist_ok=True)
        if mode is not None:
            os.chmod(path, mode)

    def symlink(self, rel, target):
        self.path(rel).parent.mkdir(parents=True, exist_ok=True)
        os.symlink(target, self.path(rel))

    def absolute_link(self, rel, target_rel):
        """A link that names its target by its absolute path in each copy."""
        self.absolute_links[rel] = target_rel
        self.symlink(rel, str(self.root / target_rel))

    def hard_link(self, rel, existing_rel):
        os.link(self.path(existing_rel), self.path(rel))

    def config(self, lines, ends=b"\r\n", after=b""):
        """TOVRIN.CFG of these five lines, each ended by `ends` (a list: one
        per line), with `after` behind the last."""
        if isinstance(ends, bytes):
            ends = [ends] * len(lines)
        self.cfg = b"".join(line.encode("latin-1") + end for line, end in zip(lines, ends)) + after
        self.write("TOVRIN.CFG", self.cfg)

    def finish(self):
        """Hands the board to the account that runs the programs."""
        if not self.as_nobody:
            return
        for path in [self.root, *self.root.rglob("*")]:
            rel = str(path.relative_to(self.root))
            if rel not in self.keep_root:
                os.lchown(path, NOBODY.pw_uid, NOBODY.pw_gid)

    def describe(self):
        runner = "nobody" if self.as_nobody else pwd.getpwuid(os.geteuid()).pw_name
        return "\n".join([f"run as {runner}; environment {self.env}",
                          f"TOVRIN.CFG {self.cfg!r}", *("- " + d for d in self.description)])


def slot_list(names, closing="*       "):
    return "".join(name.ljust(8) for name in names) + closing


# ---------------------------------------------------------------------------
# The caller log, as the host writes it.

def logon_line(name, speed="28800E", city="ASHEVILLE, NC", node=None, time="21:04",
               date="12-19-26"):
    if node is None:
        return f"{date} ({time})  {name} ({speed}) (G) {city}"
    return f"{date} ({time}) ({node}) {name} ({speed}) (G) {city}"


def entry(name, speed="28800E", city="ASHEVILLE, NC", node=None, logoff="Off Normally",
          middle=("      Caller Number: 48,205", "      Minutes Used: 19")):
    return ["*", logon_line(name, speed, city, node), *middle,
            f"12-19-26 (21:23)  {name} {logoff}"]


def log_bytes(records):
    """The log of these records (texts of at most 62 characters, or bytes
    as they stand)."""
    for r in records:
        assert not isinstance(r, str) or len(r) <= 62, r
    return b"".join(record(r) if isinstance(r, str) else r for r in records)


# ---------------------------------------------------------------------------
# Snapshots of a directory tree, and the DOS names resolved in one.

@dataclasses.dataclass
class Entry:
    kind: str        # "f" file, "d" directory, "l" link, "o" other
    ino: int
    mode: int
    uid: int
    gid: int
    nlink: int
    data: bytes = b""
    target: str = ""
    xattrs: tuple = ()

    def same(self, other):
        return (self.kind, self.ino, self.mode, self.uid, self.gid, self.data, self.target,
                self.xattrs) == (other.kind, other.ino, other.mode, other.uid, other.gid,
                                 other.data, other.target, other.xattrs)


def _xattrs(path):
    try:
        names = os.listxattr(path, follow_symlinks=False)
        return tuple(sorted((n, os.getxattr(path, n, follow_symlinks=False)) for n in names))
    except OSError:
        return ()


def snapshot(root):
    """Every entry below `root` by its path relative to it ("" for root)."""
    root = pathlib.Path(root)
    entries = {}

    def add(path, rel):
        st = os.lstat(path)
        kind = ("l" if stat.S_ISLNK(st.st_mode) else "d" if stat.S_ISDIR(st.st_mode)
                else "f" if stat.S_ISREG(st.st_mode) else "o")
        e = Entry(kind, st.st_ino, st.st_mode, st.st_uid, st.st_gid, st.st_nlink,
                  xattrs=_xattrs(path))
        if kind == "f":
            e.data = path.read_bytes()
        elif kind == "l":
            e.target = os.readlink(path)
        entries[rel] = e
        if kind == "d":
            for child in sorted(os.listdir(path)):
                add(path / child, child if not rel else rel + "/" + child)

    add(root, "")
    return entries


class Resolver:
    """Looks DOS names up in a snapshot of a board, as a run does: drive
    letters through TOVRIN_DRIVE_*, backslashes, names matched in any case,
    links followed; `created` holds files a run made since the snapshot."""

    def __init__(self, snap, root, env):
        self.snap = snap
        self.root = str(root)
        self.env = env
        self.created = set()
        self.children = {}
        for rel in snap:
            if rel:
                self.children.setdefault(os.path.dirname(rel), []).append(rel)

    def exists(self, rel):
        return rel in self.snap or rel in self.created

    def real(self, rel, depth=0):
        """`rel` with every link in it followed (exact names); None when it
        leaves the board or loops."""
        if depth > 40:
            return None
        current = ""
        parts = [p for p in rel.split("/") if p and p != "."]
        for i, part in enumerate(parts):
            if part == "..":
                current = os.path.dirname(current)
                continue
            step = part if not current else current + "/" + part
            e = self.snap.get(step)
            if e is not None and e.kind == "l":
                target = e.target
                if os.path.isabs(target):
                    if target != self.root and not target.startswith(self.root + "/"):
                        return None
                    target = os.path.relpath(target, self.root)
                else:
                    target = os.path.join(os.path.dirname(step), target)
                step = self.real(target, depth + 1)
                if step is None:
                    return None
            current = step
        return current

    def lookup(self, directory, name):
        """The entry of `directory` named `name` in any case, or None."""
        exact = name if not directory else directory + "/" + name
        if self.exists(exact):
            return exact
        for rel in self.children.get(directory, []) + sorted(self.created):
            if os.path.dirname(rel) == directory and os.path.basename(rel).lower() == name.lower():
                return rel
        return None

    def resolve(self, dos_name):
        """(real path, existed) for a DOS file name; None when its drive is
        not mapped or a directory on the way is missing."""
        match = re.match(r"^([A-Za-z]):(.*)$", dos_name, re.S)
        directory = ""
        rest = dos_name
        if match:
            base = self.env.get("TOVRIN_DRIVE_" + match.group(1).upper())
            if base is None:
                return None
            directory = os.path.relpath(base.replace("{board}", self.root), self.root)
            directory = "" if directory == "." else directory
            rest = match.group(2)
        parts = [p for p in rest.split("\\") if p]
        if not parts:
            return None
        for part in parts[:-1]:
            found = self.lookup(directory, part)
            if found is None:
                return None
            directory = self.real(found)
            if directory is None or self.snap.get(directory, Entry("d", 0, 0, 0, 0, 0)).kind != "d":
                return None
        name = parts[-1]
        found = self.lookup(directory, name)
        if found is None:
            return (name if not directory else directory + "/" + name), False
        return self.real(found), True


def dos_file_name(text):
    """The Linux name a DOS name's last part means: the blanks that fill up
    a base name dropped, and the dot of an empty extension."""
    text = re.sub(r" +\.", ".", text)
    return text[:-1] if text.endswith(".") else text


def template_text(data):
    """A template's bytes as a rebuild copies them: a Ctrl-Z that ends a
    512-byte block, or the template, is dropped."""
    out = bytearray()
    for start in range(0, len(data), 512):
        block = data[start:start + 512]
        if block[-1] == CTRL_Z:
            block = block[:-1]
        if not block:
            break
        out += block
    return bytes(out)


# ---------------------------------------------------------------------------
# What a run reads: TOVRIN.CFG's lines and the newest entry of the log.

def config_lines(data):
    """The five values of TOVRIN.CFG: lines end at CR (a LF right behind it
    belongs to the end), Ctrl-Z ends the file, each is cut at 255."""
    end = data.find(bytes([CTRL_Z]))
    if end >= 0:
        data = data[:end]
    lines, rest = [], data
    for _ in range(5):
        cr = rest.find(b"\r")
        line, rest = (rest, b"") if cr < 0 else (rest[:cr], rest[cr + 1:])
        if rest.startswith(b"\n"):
            rest = rest[1:]
        lines.append(line[:255].decode("latin-1"))
    return lines


def file_list_slots(file_list):
    """The slots a run goes through: up to the closing slot, or up to and
    with the first slot that holds no name (where the run stops)."""
    slots = []
    for k in range(32):
        slot = file_list[8 * k:8 * k + 8]
        if "*" in slot:
            break
        slots.append(slot)
        if not slot.split(" ")[0]:
            break
    return slots


def newest_entry(log, multi_node):
    """(logon line, caller's name, records) of the entry a run reads, or
    None when the log has no such entry (a run stops with error 100); the
    logon line is " " when the entry has none."""
    records = [log[i:i + 64] for i in range(0, len(log) - len(log) % 64, 64)]
    n = len(records) - 2
    if n < 0:
        return None
    logon = " "
    current = records[n]
    while current[:1] != b"*":
        n -= 1
        if n < 0:
            return None
        current = records[n]
        if current[:1] != b"*":
            logon = current[:62].decode("latin-1")
    text = logon[21:] if multi_node else logon[18:]
    p = text.find("(") + 1
    name = text[:p - 2] if p > 2 else ""
    name = "".join(c for c in name if c != "@" and ord(c) >= 0x20 and ord(c) != 0x7F)
    return logon, name, records


# ---------------------------------------------------------------------------
# Running the programs on copies.

def copy_board(board, destination):
    subprocess.run(["cp", "-a", "--", str(board.root), str(destination)], check=True)
    for rel, target in board.absolute_links.items():
        link = destination / rel
        st = os.lstat(link)
        # A directory its owner may not write (a board's for a runner other
        # than root) is opened for the change.
        mode = os.stat(link.parent).st_mode & 0o7777
        if not os.access(link.parent, os.W_OK):
            os.chmod(link.parent, mode | 0o200)
        os.unlink(link)
        os.symlink(str(destination / target), link)
        os.lchown(link, st.st_uid, st.st_gid)
        os.chmod(link.parent, mode)


def run_program(board, program, copy, *args):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
    if testlib.UNDER_WINE:
        env["HOME"] = os.environ.get("HOME", "/root")
    env.update({k: v.replace("{board}", testlib.host_path(copy)) for k, v in board.env.items()})
    prefix = []
    if board.as_nobody and IS_ROOT:
        prefix = ["setpriv", f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}",
                  "--clear-groups"]
    done = testlib.run_command(prefix + testlib.command(program, *args), cwd=copy, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=120)
    return done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1")


def linux_path(shown):
    """A path as the program showed it, as Linux names it: a Windows
    program under wine shows /x/y as Z:\\x\\y."""
    if testlib.HOST_PATHS == "windows" and re.match(r"^[Zz]:\\", shown):
        return shown[2:].replace("\\", "/")
    return shown


@dataclasses.dataclass
class Trial:
    board: Board
    check_status: int
    check_out: str
    check_err: str
    run_status: int
    run_out: str
    run_err: str
    mismatches: list

    def report(self):
        return "\n".join([
            "mismatches:", *("  * " + m for m in self.mismatches),
            "board:", self.board.describe(),
            f"--- tovrin --check (status {self.check_status}):", self.check_out.rstrip(),
            *(["--- its standard error:", self.check_err.rstrip()] if self.check_err else []),
            f"--- tovrin (status {self.run_status}), standard output:", self.run_out.rstrip(),
            "--- standard error:", self.run_err.rstrip(), ""])


def try_board(board, tovrin, work):
    """Runs the check on one copy and the run on another; the trial with
    every way in which the check and the run disagree."""
    a, b = work / "A", work / "B"
    copy_board(board, a)
    copy_board(board, b)
    a_before = snapshot(a)
    check_status, check_out, check_err = run_program(board, tovrin, a, "--check")
    a_after = snapshot(a)
    before = snapshot(b)
    # Held open, the old files keep their inodes, which a new file could
    # otherwise get again: a replaced file shows as one with a new inode.
    held = [os.open(b / rel, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
            for rel, e in before.items() if e.kind == "f"]
    try:
        run_status, run_out, run_err = run_program(board, tovrin, b)
        after = snapshot(b)
    finally:
        for fd in held:
            os.close(fd)
    mismatches = []
    for rel in sorted(set(a_before) | set(a_after)):
        if rel not in a_after or rel not in a_before or not a_before[rel].same(a_after[rel]):
            mismatches.append(f"the check changed {rel or 'the board directory'}")
    mismatches += compare(board, b, before, after, check_status, check_out, run_status, run_err)
    return Trial(board, check_status, check_out, check_err, run_status, run_out, run_err,
                 mismatches)


# ---------------------------------------------------------------------------
# The comparison.

def parse_check(text):
    """(result word, [(slot name, way or None, line)]) of a check's report."""
    lines = text.rstrip("\n").split("\n")
    match = re.match(r"^result: (ready|quiet|waiting|failing): ", lines[-1])
    files = []
    for line in lines:
        m = re.match(r"^security file (.*?):\s", line)
        if m:
            way = next((w for w in WAYS if w in line), None)
            files.append((m.group(1), None if NOT_REBUILT in line else way, line))
    return (match.group(1) if match else None), files


def compare(board, copy, before, after, check_status, check_out, run_status, run_err):
    problems = []
    word, lines = parse_check(check_out)
    if word is None:
        return [f"the check's last line is no result line: {check_out.rstrip().splitlines()[-1:]}"]
    if check_status != (0 if word == "ready" else 1):
        problems.append(f"the check says {word} with status {check_status}")

    values = config_lines(board.cfg)
    slots = file_list_slots(values[2])
    names = [s.split(" ")[0] for s in slots]
    claims = []
    for index, (name, way, line) in enumerate(lines):
        if index >= len(names) or name != names[index]:
            problems.append(f"line {line!r} stands where the list has "
                            f"{names[index] if index < len(names) else 'no slot'!r}")
            continue
        if way is None:
            continue
        if len(claims) != index or (claims and claims[-1][1] == "refused"):
            problems.append(f"slot {index + 1} ({name}) has a way after a slot the run does "
                            f"not get past: {line!r}")
            continue
        claims.append((slots[index], way))
    if any(way is None and NOT_REBUILT not in line for _, way, line in lines):
        problems.append("a security file line names no way: " +
                        next(l for _, w, l in lines if w is None and NOT_REBUILT not in l))

    err_lines = [l for l in run_err.split("\n") if l]
    notices = [l for l in err_lines if IN_PLACE_NOTICE.match(l)]
    # What a run that succeeds may say: the in-place notices and warnings.
    told = [l for l in err_lines if l not in notices and not l.startswith("tovrin: warning:")]
    diagnostics = [l for l in told if l.startswith("tovrin:")]
    rebuilt_all = len(claims) == len(slots) and all(w != "refused" for _, w in claims)

    # A call going on whose entry is not announced yet: waiting, and the run
    # leaves every file as it is, as a quiet one does.
    result_line = check_out.rstrip().split("\n")[-1]
    if word == "waiting" and "would leave every file as it is" in result_line:
        word = "quiet"
    # The verdict against the run's end.
    if word in ("ready", "waiting"):
        if run_status != 0:
            problems.append(f"the check says {word}, the run ends with status {run_status}")
        if told:
            problems.append(f"the check says {word}, the run writes on standard error: {told}")
        if not rebuilt_all:
            problems.append(f"the check says {word} but not that every listed file is rebuilt")
    elif word == "quiet":
        if run_status != 0:
            problems.append(f"the check says quiet, the run ends with status {run_status}")
        if len(told) > 1 or any(l.startswith("tovrin: cannot") for l in told):
            problems.append(f"the check says quiet, the run writes on standard error: {told}")
        if claims:
            problems.append(f"the check says quiet, yet that slot {claims[0][0].strip()} "
                            f"{claims[0][1]}")
    else:
        if run_status == 0 and not diagnostics:
            problems.append("the check says failing, the run ends with status 0 and no "
                            "diagnostic")
        if rebuilt_all:
            problems.append("the check says failing but that every listed file is rebuilt")
    if run_status != 0 and f"Runtime error {run_status:03d}" not in check_out:
        problems.append(f"the run ends with status {run_status}; the check names no "
                        f"Runtime error {run_status:03d}")

    # A quiet run reaches no file: everything must stay as it was.
    problems += compare_files(board, copy, before, after, values,
                              [] if word == "quiet" else claims, notices)
    return problems


# The temporaries of a security file NAME: a run may sweep or take over those
# that no run holds.
DEAD_TEMPORARY = re.compile(r"^\..+\.tovrin-0000[0-7]{2}$")


def compare_files(board, copy, before, after, values, claims, notices):
    problems = []
    multi_node = bool(values[3]) and values[3] in "Yy"
    resolver = Resolver(before, copy, board.env)
    entry_found = None
    log = resolver.resolve(values[1]) if values[1] else None
    if log and log[1] and before.get(log[0], Entry("d", 0, 0, 0, 0, 0)).kind == "f":
        entry_found = newest_entry(before[log[0]].data, multi_node)
    if entry_found and entry_found[0].strip() == "" and any(w != "refused" for _, w in claims):
        problems.append("the newest entry holds no logon line, yet the check says a file "
                        "gets a banner")

    # Each claimed file, rebuilt one after another in list order. A file is
    # one by its inode: two names of it are one file.
    def identity(real):
        e = before.get(real)
        return ("inode", e.ino) if e is not None and e.kind == "f" else ("new", real)

    directory = values[0] if values[0] else "\\"
    steps = []             # (name, way, template path, real path, found)
    for slot, way in claims:
        name = slot.split(" ")[0]
        if way == "refused":
            target = resolver.resolve(directory + "\\" + name + ".")
            if target and target[1] and target[0] in after and target[0] in before \
                    and not before[target[0]].same(after[target[0]]):
                problems.append(f"{name}: the check says refused, the run changed it")
            continue
        template = resolver.resolve(directory + "\\" + dos_file_name(slot + ".tmp"))
        target = resolver.resolve(directory + "\\" + dos_file_name(name + "."))
        if template is None or not template[1] or target is None:
            problems.append(f"{name}: the check says it {way}, but its template or directory "
                            "cannot be found")
            continue
        steps.append((name, way, template[0], target[0], target[1]))
        if not target[1]:
            resolver.created.add(target[0])

    # The banner, from a file whose template no earlier slot wrote and that
    # no later slot writes again.
    banner = b"" if not steps else None
    for i, (name, way, template, real, _) in enumerate(steps):
        if any(identity(s[3]) == identity(template) for s in steps[:i]) or \
                any(identity(s[3]) == identity(real) for s in steps[i + 1:]):
            continue
        text = template_text(before[template].data if template in before else b"")
        new = after.get(real)
        if new is None or new.kind != "f" or (real in before and before[real].same(new)):
            problems.append(f"{name}: the check says it {way}, the run "
                            + ("made no such file" if new is None else "left it as it was"))
        elif not new.data.startswith(text):
            problems.append(f"{name}: does not begin with its template ({len(text)} bytes)")
        else:
            banner = new.data[len(text):]
            problems += banner_problems(banner, entry_found)
        break

    contents = {}          # identity -> content after the slots so far
    written = []           # (slot, way, real path, existed before the run)
    for name, way, template, real, found in steps:
        source = contents.get(identity(template))
        if source is None:
            source = before[template].data if template in before else b""
        existed = found and identity(real) not in contents
        if way == "would be created" and found:
            problems.append(f"{name}: the check says it would be created, but "
                            + ("it exists" if existed else
                               "an earlier slot of the list makes that file first"))
        written.append((name, way, real, existed))
        contents[identity(real)] = template_text(source) + (banner or b"")

    # Every name of a rebuilt file shows its new content; nothing else changes.
    expected = {}
    for rel, e in before.items():
        if e.kind == "f" and ("inode", e.ino) in contents:
            expected[rel] = contents[("inode", e.ino)]
    for key, content in contents.items():
        if key[0] == "new":
            expected[key[1]] = content
    # Without a banner (the run did not rebuild the file it is taken from)
    # the new contents are unknown: only the files the check did not name
    # are held to their old state.
    if banner is None:
        written = []
    for name, way, real, existed in written:
        old, new = before.get(real), after.get(real)
        if new is None or new.kind != "f":
            problems.append(f"{name}: {real} is not a file after the run")
            continue
        if way == "would be created":
            continue
        if existed and way in ("would be replaced", "would be rewritten in place"):
            if (new.mode, new.uid, new.gid, new.xattrs) != (old.mode, old.uid, old.gid,
                                                            old.xattrs):
                problems.append(f"{name}: owner, mode or attributes of {real} changed: "
                                f"{oct(old.mode)} {old.uid}:{old.gid} {old.xattrs} -> "
                                f"{oct(new.mode)} {new.uid}:{new.gid} {new.xattrs}")
            if way == "would be replaced" and new.ino == old.ino:
                problems.append(f"{name}: the check says replaced, the run kept the inode of "
                                f"{real} (rewritten in place)")
            if way == "would be rewritten in place" and new.ino != old.ino:
                problems.append(f"{name}: the check says rewritten in place, the run replaced "
                                f"{real} by a new file")
    for rel in sorted(set(before) | set(after)):
        old, new = before.get(rel), after.get(rel)
        if rel in expected:
            if banner is None:
                continue
            if new is None or new.kind != "f" or new.data != expected[rel]:
                shown = "missing" if new is None else \
                    f"{len(new.data)} bytes{' (unchanged)' if old and old.same(new) else ''}"
                problems.append(f"{rel}: not the content a rebuild in list order gives "
                                f"({len(expected[rel])} bytes expected, {shown})")
        elif new is None and DEAD_TEMPORARY.match(os.path.basename(rel)):
            continue  # a dead run's temporary, which a run sweeps or takes over
        elif new is None:
            problems.append(f"{rel} was removed")
        elif old is None:
            problems.append(f"{rel} was made, and the check told of no such file")
        elif not old.same(new):
            problems.append(f"{rel} changed, and the check told of no such change")

    # One in-place notice for each real directory of a file rewritten in place.
    in_place = {os.path.dirname(real) for _, way, real, _ in written
                if way == "would be rewritten in place"}
    told = {}
    for line in notices:
        shown = linux_path(IN_PLACE_NOTICE.match(line).group(1))
        real = os.path.realpath(os.path.join(copy, shown))
        rel = os.path.relpath(real, os.path.realpath(copy))
        rel = "" if rel == "." else rel
        told[rel] = told.get(rel, 0) + 1
    for rel in sorted(in_place | set(told)):
        count = told.get(rel, 0)
        if rel in in_place and count != 1:
            problems.append(f"directory {rel or '.'} holds files rewritten in place; the run "
                            f"tells it {count} times on standard error")
        elif rel not in in_place:
            problems.append(f"the run says it rewrites files in place in {rel or '.'}, the "
                            "check says of none there")
    return problems


def banner_problems(banner, entry_found):
    lines = banner.split(b"\r\n")
    if len(lines) != 5 or lines[3:] != [b"", b""] or not all(lines[:3]):
        return [f"the banner is not three lines and an empty one: {banner[:300]!r}"]
    if b"Last" not in lines[0]:
        return [f"the banner's first line is not the announcement: {lines[0]!r}"]
    if entry_found and entry_found[1] and entry_found[1].encode("latin-1") not in lines[0]:
        return [f"the banner does not name the newest caller {entry_found[1]!r}: {lines[0]!r}"]
    return []


# ---------------------------------------------------------------------------
# The generator: one function per feature, each noting what it did.

CALLERS = [("DANA WHITFIELD", "28800E", "ASHEVILLE, NC"),
           ("OLIVE MARCHETTI", "14400E", "BANGOR, ME"),
           ("RAY ALVAREZ", "2400", "NEW USER"), ("LEE PARK", "9600", "ROCHESTER, NY"),
           ("MARTHA KOVACS", "14400E", "DULUTH, MN")]
NAMES = ["10", "20", "110", "NEWS", "10G", "WELCOME", "SEC10"]


def template_bytes(rng, name):
    size = rng.choice([0, 5, 60, 300, 511, 512, 513, 700, 1024, 1100])
    body = bytearray()
    line = f"@X0FTemplate {name}: ".encode() + b"=" * rng.randint(0, 40) + b"\r\n"
    while len(body) < size:
        body += line
    body = body[:size]
    for offset in rng.sample([100, 510, 511, 1023, size - 1], k=rng.randint(0, 2)):
        if 0 <= offset < len(body):
            body[offset] = CTRL_Z
    return bytes(body)


# What a Windows program under wine cannot meet as it would on Windows: a
# Linux symbolic link, which wine follows where Windows has links of its
# own, and Linux's extended attributes, which wine does not show.
LINUX_ONLY_FEATURES = ("symlinks", "attributes")
# Nor a read-only file when it runs as root: wine lets root write it, where
# Windows refuses every account.
if IS_ROOT:
    LINUX_ONLY_FEATURES += ("read_only",)


class Generator:
    """Random boards from one seed; board i is the same for the same seed."""

    def __init__(self, seed, can_switch_user):
        self.seed = seed
        self.can_switch_user = can_switch_user

    def board(self, index, root):
        rng = random.Random(self.seed * 1_000_003 + index)
        board = Board(root)
        root.mkdir()
        board.as_nobody = self.can_switch_user and rng.random() < 0.5
        state = {"dir": "GEN", "names": rng.sample(NAMES, rng.randint(1, 4)),
                 "caller": "CALLER", "multi": rng.choice(["", "", "Y", "y", "N"])}
        board.mkdir("GEN")
        # The directories' modes last: a runner other than root could not
        # write into them after that.
        for feature in (self.spellings, self.templates, self.drive_map, self.caller_log,
                        self.symlinks, self.hard_links, self.attributes, self.read_only,
                        self.taken_temporaries, self.line_ends, self.directories):
            if feature.__name__ not in LINUX_ONLY_FEATURES or not testlib.UNDER_WINE:
                feature(board, rng, state)
        board.finish()
        return board

    # Each feature below changes the board or the state with some chance.

    def spellings(self, board, rng, state):
        """Names listed in small letters, or one name twice in two
        spellings; on disk each name is all capitals or all small letters."""
        names = state["names"]
        lettered = [i for i, n in enumerate(names) if n.upper() != n.lower()]
        if lettered and rng.random() < 0.3:
            i = rng.choice(lettered)
            names[i] = names[i].lower()
            board.note(f"{names[i]} listed in small letters")
        if lettered and rng.random() < 0.15:
            twice = names[lettered[0]]
            other = twice.lower() if twice.isupper() else twice.upper()
            names.insert(rng.randint(0, len(names)), other)
            board.note(f"{twice} listed twice in two spellings")
        state["disk_names"] = {n.upper(): rng.choice([n.upper(), n.upper(), n.lower()])
                               for n in names}

    def templates(self, board, rng, state):
        names = state["names"]
        missing = rng.choice(names) if rng.random() < 0.15 else None
        for name in sorted({n.upper() for n in names}):
            disk = state["disk_names"][name]
            if name != (missing or "").upper():
                board.write(f"GEN/{disk}.{rng.choice(['TMP', 'TMP', 'tmp'])}",
                            template_bytes(rng, name))
            if rng.random() < 0.6:
                board.write(f"GEN/{disk}", b"old " + disk.encode() + b"\r\nold banner\r\n")
        if missing:
            board.note(f"template of {missing} missing")
        if rng.random() < 0.3:
            board.write("GEN/EXTRA.TMP", b"not listed\r\n")
            board.note("an extra template EXTRA.TMP")
        if rng.random() < 0.1:
            names.append("B.TMP")
            board.write("GEN/B.TMP.TMP", b"template of B.TMP\r\n")
            board.write("GEN/B.TMP", b"old B.TMP\r\n")
            if "B" not in names:
                names.append("B")
            board.note("list B.TMP B with B.TMP.TMP")
        state["closing"] = rng.choice(["*       ", "       *", "*       ", ""]) \
            if rng.random() < 0.2 else "*       "
        if state["closing"] == "":
            board.note("no closing slot")

    def drive_map(self, board, rng, state):
        choice = rng.random()
        if choice < 0.3:
            board.env["TOVRIN_DRIVE_C"] = "{board}"
            state["dir"] = "C:\\GEN"
            board.note("security directory C:\\GEN, drive C mapped to the board")
        elif choice < 0.38:
            state["dir"] = "D:\\GEN"
            board.note("security directory on unmapped drive D:")
        if rng.random() < 0.3:
            board.env["TOVRIN_DRIVE_C"] = "{board}"
            state["caller"] = "C:\\CALLER"
            board.note("caller log C:\\CALLER")
        elif rng.random() < 0.05:
            state["caller"] = "E:\\CALLER"
            board.note("caller log on unmapped drive E:")

    def caller_log(self, board, rng, state):
        node = "2" if state["multi"] in ("Y", "y") else None
        records = []
        for name, speed, city in rng.sample(CALLERS, 3):
            records += entry(name, speed, city, node)
        name, speed, city = rng.choice(CALLERS)
        kind = rng.choices(["plain", "quiet", "quiet-middle", "in-progress", "cut", "other-host",
                            "no-logon-last", "no-logon-one", "short", "no-separator"],
                           [40, 12, 4, 6, 6, 5, 4, 4, 3, 2])[0]
        if kind == "quiet":
            phrase = rng.choice(SKIP_PHRASES)
            if rng.random() < 0.5 and len(logon_line(name, speed, phrase, node)) <= 62:
                records += entry(name, speed, phrase, node) + ["*"]
            else:
                records += entry(name, speed, city, node)[:-1]
                records += [f"12-19-26 (21:23)  {phrase}", "*"]
            board.note(f"newest entry holds {phrase!r}")
        elif kind == "quiet-middle":
            records += entry(name, speed, city, node,
                             middle=("      Local download", "      Off Abnormally")) + ["*"]
            board.note("skip phrases only inside the entry")
        else:
            records += entry(name, speed, city, node) + ["*"]
        data = log_bytes(records)
        if kind == "in-progress":
            data = data[:-64]
            board.note("call in progress: the final record is no separator")
        elif kind == "cut":
            cut = rng.randint(1, 63)
            data = data[:-cut] if rng.random() < 0.5 else data + b"x" * cut
            board.note(f"log cut: {len(data)} bytes")
        elif kind == "other-host":
            data += b"".join(f"12-20-26 (0{i}:00) another host's line {i}\n".encode()
                             for i in range(rng.randint(2, 8)))
            board.note(f"another host's lines appended: {len(data)} bytes")
        elif kind == "no-logon-last":
            data += record("*")
            board.note("the last line is itself a separator")
        elif kind == "no-logon-one":
            data += log_bytes([f"12-20-26 (08:15)  {name} Off Normally", "*"])
            board.note("a separator right above the last line")
        elif kind == "short":
            data = data[:64 * rng.randint(0, 1)]
            board.note(f"log of {len(data) // 64} records")
        elif kind == "no-separator":
            data = log_bytes([logon_line(name, speed, city), "      Minutes Used: 3", "x"])
            board.note("no separator above the last line")
        disk = rng.choice(["CALLER", "CALLER", "caller"])
        board.write(disk, data)
        if disk != "CALLER":
            board.note("the log is caller on disk")

    def symlinks(self, board, rng, state):
        names = [n for n in state["names"] if n.upper() not in ("B.TMP", "B")]
        if rng.random() < 0.15 and names:
            name = state["disk_names"][rng.choice(names).upper()]
            board.path(f"GEN/{name}").unlink(missing_ok=True)
            where = rng.choice(["GEN/REAL", "SHARED/REAL"])
            board.write(f"{where}{name}", b"old linked " + name.encode() + b"\r\n")
            board.symlink(f"GEN/{name}", os.path.relpath(f"{where}{name}", "GEN"))
            board.note(f"security file {name} a relative link to {where}{name}")
        if rng.random() < 0.1:
            board.symlink("LINKGEN", "GEN")
            state["dir"] = state["dir"].replace("GEN", "LINKGEN")
            board.note("security directory named through the link LINKGEN")
        if rng.random() < 0.1:
            self.two_spellings(board, state, rng)

    def two_spellings(self, board, state, rng):
        """Two security files that lead into one directory, one by a
        relative link, one by an absolute link through a linked directory;
        the files there have second names, so both are rewritten in place."""
        board.symlink("OTHERLINK", "OTHER")
        for name, link in (("S1", "../OTHER/S1"), ("S2", None)):
            board.write(f"OTHER/{name}", b"old " + name.encode() + b"\r\n")
            board.hard_link(f"OTHER/{name}.ALT", f"OTHER/{name}")
            board.write(f"GEN/{name}.TMP", b"template " + name.encode() + b"\r\n")
            if link:
                board.symlink(f"GEN/{name}", link)
            else:
                board.absolute_link(f"GEN/{name}", f"OTHERLINK/{name}")
            state["names"].append(name)
        board.note("S1 and S2 lead to OTHER by a relative and an absolute link")

    def hard_links(self, board, rng, state):
        if rng.random() < 0.15:
            name = state["disk_names"].get(state["names"][0].upper())
            path = board.path(f"GEN/{name}") if name else None
            if path and path.is_file() and not path.is_symlink():
                other = rng.choice([f"GEN/{name}.ALT", f"CONF/{name}"])
                board.mkdir(os.path.dirname(other))
                board.hard_link(other, f"GEN/{name}")
                board.note(f"security file {name} has a second name {other}")
        elif rng.random() < 0.1 and len(state["names"]) >= 2:
            first, second = (state["disk_names"].get(n.upper()) for n in state["names"][:2])
            if first and second and first != second and board.path(f"GEN/{first}").is_file() \
                    and not board.path(f"GEN/{first}").is_symlink():
                board.path(f"GEN/{second}").unlink(missing_ok=True)
                board.hard_link(f"GEN/{second}", f"GEN/{first}")
                board.note(f"listed {first} and {second} are two names of one file")

    def directories(self, board, rng, state):
        """Directories the runner may not write, or sticky ones with root's
        files; root writes anywhere, so only for a runner other than root."""
        if IS_ROOT and not board.as_nobody:
            return
        choice = rng.random()
        if choice < 0.15:
            os.chmod(board.path("GEN"), 0o555)
            board.note("GEN mode 0555")
        elif choice < 0.3 and IS_ROOT:
            os.chmod(board.path("GEN"), 0o1777)
            board.keep_root.add("GEN")
            for path in board.path("GEN").iterdir():
                if path.is_file() and not path.is_symlink() and not path.name.startswith(".") \
                        and not path.name.upper().endswith(".TMP") and rng.random() < 0.5:
                    mode = rng.choice([0o666, 0o644])
                    os.chmod(path, mode)
                    board.keep_root.add(f"GEN/{path.name}")
                    board.note(f"GEN/{path.name} root's, mode {oct(mode)}")
            board.note("GEN sticky, mode 1777, root's")

    def attributes(self, board, rng, state):
        files = [p for p in board.path("GEN").iterdir() if p.is_file() and not p.is_symlink()
                 and not p.name.upper().endswith(".TMP")]
        if files and rng.random() < 0.2:
            path = rng.choice(files)
            os.setxattr(path, "user.tovrin.note", b"kept")
            board.note(f"user.* attribute on GEN/{path.name}")
        if files and IS_ROOT and rng.random() < 0.1:
            path = rng.choice(files)
            os.setxattr(path, "security.tovrin", b"label")
            board.note(f"security.* attribute on GEN/{path.name}")

    def read_only(self, board, rng, state):
        """A security file no account may write (Windows: read-only)."""
        files = [p for p in board.path("GEN").iterdir() if p.is_file() and not p.is_symlink()
                 and not p.name.upper().endswith(".TMP") and not p.name.startswith(".")]
        if files and rng.random() < 0.1:
            path = rng.choice(files)
            os.chmod(path, 0o444)
            board.note(f"GEN/{path.name} mode 0444 (read-only)")

    def taken_temporaries(self, board, rng, state):
        if rng.random() < 0.12:
            name = state["disk_names"].get(state["names"][0].upper(), state["names"][0])
            count = rng.choice([1, 3, 8, 8])
            for i in range(count):
                board.write(f"GEN/.{name}.tovrin-{i:06d}", b"another run's temporary\r\n")
            board.note(f"{count} temporary names of {name} taken by fresh files")

    def line_ends(self, board, rng, state):
        lines = [state["dir"], state["caller"],
                 slot_list(state["names"], state["closing"]), state["multi"], COLOURS]
        choice = rng.random()
        if choice < 0.75:
            board.config(lines)
        elif choice < 0.82:
            board.config(lines, b"\n")
            board.note("TOVRIN.CFG: LF alone on every line")
        elif choice < 0.92:
            board.config(lines, [b"\r\n"] * 4 + [b"\n"])
            board.note("TOVRIN.CFG: LF alone on the last line")
        else:
            where = rng.choice([5, 5, 3, 1])
            board.config(lines[:where], after=b"\x1a" + b"\r\n".join(
                l.encode() for l in lines[where:]))
            board.note(f"TOVRIN.CFG: Ctrl-Z after line {where}")


def other_accounts_possible():
    """Whether boards can be run as nobody: the suite runs as root and
    setpriv is there."""
    return IS_ROOT and shutil.which("setpriv") is not None and not testlib.UNDER_WINE
