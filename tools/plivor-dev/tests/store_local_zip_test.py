#!/usr/bin/env python3
"""Runs `plivor-dev store <folder> inspect_plugin_zip` and `install_plugin_zip` on plugin ZIPs
made the ways users make them (Python's zipfile, Info-ZIP's zip, git archive) and on hostile ones,
as the settings window calls them: the terms gate, the path check, the one bounded read, the
unpack and the checks; then the install with the real supervisor running the plugin, its
progress to the settings window only, a confirmation that no longer holds, an install over a
store-installed copy and the rollback of a plugin that fails to start.

    store_local_zip_test.py <plivor-dev>
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

dev = sys.argv[1]
tmp = tempfile.mkdtemp(prefix="plivor-local-zip-")
fails = 0
for name in ("PLIVOR_STORE_ENDPOINT", "PLIVOR_DEV_STORE_KEY", "PLIVOR_DEV_CONNECT_TO", "PLIVOR_DEV_CA_FILE"):
    os.environ.pop(name, None)


def check(name, condition, detail=""):
    global fails
    if condition:
        print("ok " + name)
    else:
        fails += 1
        print("FAIL %s: %s" % (name, detail))


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def sha256_file(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def store_run(folder, command, args):
    """The answer or the error text, and the lines printed before the answer."""
    done = subprocess.run([dev, "store", folder, command, json.dumps(args)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=120)
    lines = done.stdout.splitlines()
    answer = lines[-1] if lines else ""
    if done.returncode != 0:
        return None, answer[len("error: "):] if answer.startswith("error: ") else answer + done.stderr[-500:], lines[:-1]
    return json.loads(answer), None, lines[:-1]


def store(folder, command, args):
    answer, error, _ = store_run(folder, command, args)
    return answer, error


def files_outside_staging(folder):
    out = []
    for root, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(root, n)
            rel = os.path.relpath(path, folder)
            if not rel.startswith(os.path.join("store", "staging")) and not rel.startswith("logs"):
                out.append(rel)
    return sorted(out)


def folder_files(folder):
    out = {}
    for root, _, names in os.walk(folder):
        for n in names:
            out[os.path.relpath(os.path.join(root, n), folder)] = open(os.path.join(root, n), "rb").read()
    return out


home = os.path.join(tmp, "home")
os.makedirs(home)
manifest = json.dumps({"id": "zipped", "name": "Zipped", "version": "1.0.0", "protocolVersion": 1, "runtime": "python",
                       "entry": "main.py", "tiles": [{"id": "t", "name": "T"}]})
# The plugin that is zipped and installed is the supervisor tests' stdio plugin; it runs on this
# machine's Python so that no first run provisions a toolchain inside the status wait.
PLUGIN = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "core", "plugins", "supervisor",
                           "tests", "fixtures", "plugin.py")).read()


def exec_manifest(version):
    return json.dumps({"id": "zipped", "name": "Zipped", "version": version, "protocolVersion": 1, "runtime": "exec",
                       "command": ["/usr/bin/python3", "main.py"], "tiles": [{"id": "main", "name": "Main"}]})


source = os.path.join(tmp, "source")
put(os.path.join(source, "zipped", "plivor.json"), exec_manifest("1.0.0"))
put(os.path.join(source, "zipped", "main.py"), PLUGIN)
put(os.path.join(source, "zipped", "lib", "util.py"), "x = 1\n")

# The gate comes before the path is looked at.
_, error = store(home, "inspect_plugin_zip", {"path": "relative.zip"})
check("terms-gate", error == "the terms of use are not accepted yet; accept them under Settings \u203a Legal, then install again",
      error)
subprocess.run([dev, "legal", home, "accept"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, error = store(home, "inspect_plugin_zip", {"path": "relative.zip"})
check("relative-path", error == "Choose an absolute ZIP path", error)
_, error = store(home, "inspect_plugin_zip", {})
check("missing-argument", error is not None and "path" in error, error)

# The same plugin, zipped three ways, at the root and one folder deep.
archives = {}
for deep in (False, True):
    where = "deep" if deep else "root"
    base = os.path.join(source, "zipped")
    made = os.path.join(tmp, "python-%s.zip" % where)
    with zipfile.ZipFile(made, "w", zipfile.ZIP_DEFLATED) as z:
        for rel in ("plivor.json", "main.py", "lib/util.py"):
            z.write(os.path.join(base, rel), ("zipped/" if deep else "") + rel)
    archives["python-" + where] = made
    made = os.path.join(tmp, "infozip-%s.zip" % where)
    subprocess.run(["zip", "-q", "-r", made, "zipped" if deep else "."], cwd=source if deep else base, check=True)
    archives["infozip-" + where] = made
repo = os.path.join(tmp, "repo")
shutil.copytree(os.path.join(source, "zipped"), repo)
subprocess.run(["git", "init", "-q"], cwd=repo, check=True)
subprocess.run(["git", "add", "-A"], cwd=repo, check=True)
subprocess.run(["git", "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "p"], cwd=repo, check=True)
for where, prefix in (("root", ""), ("deep", "zipped/")):
    made = os.path.join(tmp, "git-%s.zip" % where)
    subprocess.run(["git", "archive", "--format=zip", "--prefix=" + prefix, "-o", made, "HEAD"], cwd=repo, check=True)
    archives["git-" + where] = made

two_deep = os.path.join(tmp, "two-deep.zip")
with zipfile.ZipFile(two_deep, "w") as z:
    z.writestr("a/zipped/plivor.json", manifest)
    z.writestr("a/zipped/main.py", "")
_, error = store(home, "inspect_plugin_zip", {"path": two_deep})
check("two-deep", error == "ZIP must contain exactly one plivor.json at its root or inside one enclosing folder", error)


def python_zip(path, extra, compress=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", compress) as z:
        z.writestr("zipped/plivor.json", manifest)
        z.writestr("zipped/main.py", "print(1)\n")
        extra(z)


def symlink(z):
    info = zipfile.ZipInfo("zipped/link")
    info.external_attr = 0o120777 << 16
    info.create_system = 3
    z.writestr(info, "/etc/passwd")


def twins(z):
    z.writestr("zipped/Notes.txt", "a")
    z.writestr("zipped/notes.txt", "b")


def big(z):
    z.writestr("zipped/big.bin", b"\0" * (17 * 1024 * 1024))


unsafe = '" has an unsafe path (absolute, "..", or a reserved name); refusing it'
hostile = [
    ("dot-dot", lambda z: z.writestr("../x", "x"), 'archive entry "../x' + unsafe),
    ("climbing", lambda z: z.writestr("a/../../x", "x"), 'archive entry "a/../../x' + unsafe),
    ("absolute", lambda z: z.writestr("/etc/x", "x"), 'archive entry "/etc/x' + unsafe),
    ("device-name", lambda z: z.writestr("zipped/CON.txt", "x"), 'archive entry "zipped/CON.txt' + unsafe),
    ("symlink", symlink, 'archive entry "zipped/link" is a symlink; symlinks cannot be installed'),
    ("case-twins", twins, 'archive entry "zipped/notes.txt" collides with another entry once names are case-folded'),
    ("17-mib", big, 'archive entry "zipped/big.bin" declares 17825792 bytes, above the 16777216-byte limit'),
]
outside = os.path.join(tmp, "x")
for name, extra, text in hostile:
    path = os.path.join(tmp, name + ".zip")
    python_zip(path, extra)
    before = files_outside_staging(home)
    _, error = store(home, "inspect_plugin_zip", {"path": path})
    check("refused-" + name, error == text, error)
    check("staging-gone-" + name, not os.path.exists(os.path.join(home, "store", "staging", ".local-import")))
    check("nothing-outside-" + name, files_outside_staging(home) == before and not os.path.exists(outside) and
          not os.path.exists("/etc/x"), files_outside_staging(home))

# Info-ZIP keeps a symbolic link as one with -y.
linked = os.path.join(tmp, "linked")
shutil.copytree(os.path.join(source, "zipped"), os.path.join(linked, "zipped"))
os.symlink("/etc/passwd", os.path.join(linked, "zipped", "passwd"))
made = os.path.join(tmp, "infozip-link.zip")
subprocess.run(["zip", "-q", "-r", "-y", made, "zipped"], cwd=linked, check=True)
_, error = store(home, "inspect_plugin_zip", {"path": made})
check("infozip-symlink", error == 'archive entry "zipped/passwd" is a symlink; symlinks cannot be installed', error)

# A small entry whose deflated data inflates past the size it declares.
liar = os.path.join(tmp, "liar.zip")
python_zip(liar, lambda z: z.writestr("zipped/a.txt", "a" * 4096))
data = bytearray(open(liar, "rb").read())
name = b"zipped/a.txt"
for signature, size_at, name_at in ((b"PK\x03\x04", 22, 30), (b"PK\x01\x02", 24, 46)):
    at = data.find(signature)
    while at >= 0:
        if data[at + name_at:at + name_at + len(name)] == name:
            data[at + size_at:at + size_at + 4] = (10).to_bytes(4, "little")
        at = data.find(signature, at + 4)
put(liar, bytes(data))
_, error = store(home, "inspect_plugin_zip", {"path": liar})
check("inflates-past-size", error == 'archive entry "zipped/a.txt" does not hold the byte count it declares; the archive is '
      'corrupt', error)

# A name recorded twice is one file, read from its later record.
twice = os.path.join(tmp, "twice.zip")
with zipfile.ZipFile(twice, "w") as z:
    z.writestr("zipped/plivor.json", "{}")
    z.writestr("zipped/main.py", "")
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        z.writestr("zipped/plivor.json", manifest)
answer, error = store(home, "inspect_plugin_zip", {"path": twice})
check("recorded-twice", error is None and answer["id"] == "zipped", error)

# The size limit holds for the one file read.
huge = os.path.join(tmp, "huge.zip")
with open(huge, "wb") as f:
    f.truncate(52428801)
_, error = store(home, "inspect_plugin_zip", {"path": huge})
check("over-50-mib", error == "Plugin ZIP exceeds 50 MiB; select a smaller archive", error)
_, error = store(home, "inspect_plugin_zip", {"path": tmp})
check("a-folder", error == "Choose a regular ZIP file", error)
text = os.path.join(tmp, "text.zip")
put(text, "a text file given the extension .zip")
_, error = store(home, "inspect_plugin_zip", {"path": text})
check("not-a-zip", error is not None and error.startswith("selected ZIP is not a zip archive: "), error)

# What an installed copy reports: its digest, version and origin; the same answer twice.
put(os.path.join(home, "plugins", "zipped", "plivor.json"),
    json.dumps({"id": "zipped", "name": "Old", "version": "0.9.0", "protocolVersion": 1, "runtime": "exec",
                "command": ["/bin/true"], "tiles": [{"id": "t", "name": "T"}]}))
put(os.path.join(home, "store", "installed.json"), json.dumps({"schema": 1, "plugins": {"zipped": {
    "repoId": 1, "nameWithOwner": "o/r", "path": "p", "version": "0.9.0", "commit": "c" * 40, "treeOid": "t",
    "installedDigest": "d", "installedAt": 1}}, "themes": {}}))
first, error = store(home, "inspect_plugin_zip", {"path": archives["python-deep"]})
check("installed-copy", error is None and first["previousVersion"] == "0.9.0" and first["community"] is True and
      len(first["previousDigest"] or "") == 64, first or error)
second, _ = store(home, "inspect_plugin_zip", {"path": archives["python-deep"]})
check("same-twice", first == second, (first, second))


# ---- each archive inspected and installed in a second folder, the supervisor running the plugin ----
inst = os.path.join(tmp, "inst")
os.makedirs(inst)
_, error = store(inst, "install_plugin_zip", {"path": "relative.zip", "archiveSha256": "0" * 64})
check("install-terms-gate", error == "the terms of use are not accepted yet; accept them under Settings \u203a Legal, then "
      "install again", error)
subprocess.run([dev, "legal", inst, "accept"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, error = store(inst, "install_plugin_zip", {"path": "relative.zip", "archiveSha256": "0" * 64})
check("install-relative-path", error == "Choose an absolute ZIP path", error)

installed = os.path.join(inst, "plugins", "zipped")
backup = os.path.join(inst, "store", "backups", "zipped")
staged = os.path.join(inst, "store", "staging", ".local-import")
journal = os.path.join(inst, "store", "transaction.json")
receipts_file = os.path.join(inst, "store", "installed.json")
expected = folder_files(os.path.join(source, "zipped"))
STORE_RECEIPTS = json.dumps({"schema": 1, "plugins": {"zipped": {
    "repoId": 1, "nameWithOwner": "o/r", "path": "p", "version": "1.0.0", "commit": "c" * 40, "treeOid": "t",
    "installedDigest": "d", "installedAt": 1, "deactivatedByStore": False}}, "themes": {}})


def progress_of(lines):
    """The progress records sent to the settings window, and the lines that sent progress elsewhere."""
    to_settings = [json.loads(l.split(" ", 3)[3]) for l in lines if l.startswith("event-to settings store-progress ")]
    elsewhere = [l for l in lines if l.startswith("event store-progress ") or
                 (l.startswith("event-to ") and not l.startswith("event-to settings "))]
    return to_settings, elsewhere


def changes_of(lines):
    return [json.loads(l.split(" ", 2)[2])["reason"] for l in lines if l.startswith("event store-changed ")]


def receipt_ids():
    return sorted(json.load(open(receipts_file))["plugins"]) if os.path.exists(receipts_file) else []


names = sorted(archives)
for n, name in enumerate(names):
    path = archives[name]
    fresh = n == 0
    last = n == len(names) - 1
    if last:
        # The copy in place came from the store: the install drops its receipt.
        put(receipts_file, STORE_RECEIPTS)
    before = files_outside_staging(inst)
    inspection, error = store(inst, "inspect_plugin_zip", {"path": path})
    check("inspect-" + name, error is None and inspection["id"] == "zipped" and inspection["version"] == "1.0.0", error)
    if error:
        continue
    sha256sum = subprocess.run(["sha256sum", path], stdout=subprocess.PIPE, text=True, check=True).stdout.split()[0]
    check("sha256-" + name, inspection["archiveSha256"] == sha256sum, inspection)
    check("keys-" + name, list(inspection) == ["id", "name", "version", "archiveSha256", "previousDigest",
                                                "previousVersion", "community"], inspection)
    if fresh:
        check("nothing-installed-" + name, inspection["previousDigest"] is None and inspection["previousVersion"] is None
              and inspection["community"] is False, inspection)
        check("nothing-written-" + name, files_outside_staging(inst) == before, files_outside_staging(inst))
    else:
        check("installed-copy-" + name, len(inspection["previousDigest"] or "") == 64 and
              inspection["previousVersion"] == "1.0.0" and inspection["community"] is last, inspection)
    check("staging-gone-" + name, not os.path.exists(staged))

    args = {"path": path, "archiveSha256": inspection["archiveSha256"]}
    # The first install sends its absent digest as null; the refusals below leave it out.
    if inspection["previousDigest"] is not None or fresh:
        args["previousDigest"] = inspection["previousDigest"]
    outcome, error, lines = store_run(inst, "install_plugin_zip", args)
    check("install-" + name, error is None, error)
    if error:
        continue
    check("outcome-" + name, outcome == {
        "id": "zipped", "version": "1.0.0", "replacedVersion": None if fresh else "1.0.0", "status": "running",
        "error": None, "settled": True, "backup": None if fresh else backup} and
        list(outcome) == ["id", "version", "replacedVersion", "status", "error", "settled", "backup"], outcome)
    check("installed-files-" + name, folder_files(installed) == expected, sorted(folder_files(installed)))
    check("previous-backed-up-" + name, fresh or folder_files(backup) == expected)
    check("no-leftovers-" + name, not os.path.exists(staged) and not os.path.exists(journal))
    to_settings, elsewhere = progress_of(lines)
    check("progress-" + name, [p["phase"] for p in to_settings] == ["installing", "starting", "done"] and
          all(p == {"kind": "plugin", "id": "zipped", "phase": p["phase"], "received": 0, "total": None}
              for p in to_settings) and not elsewhere, lines)
    check("changed-" + name, changes_of(lines) == ["install"], lines)
    if last:
        check("store-receipt-dropped", receipt_ids() == [], receipt_ids())

# The archive replaced at the same path after the inspection.
picked = os.path.join(tmp, "picked.zip")
shutil.copy(archives["git-root"], picked)
confirmed, _ = store(inst, "inspect_plugin_zip", {"path": picked})
shutil.copy(archives["python-root"], picked)
before = folder_files(installed)
_, error, lines = store_run(inst, "install_plugin_zip", {"path": picked, "archiveSha256": confirmed["archiveSha256"]})
check("replaced-zip", error == "The ZIP or installed plugin changed since confirmation; select the ZIP again", error)
check("replaced-zip-nothing-changed", folder_files(installed) == before and not os.path.exists(staged) and
      not os.path.exists(journal) and progress_of(lines) == ([], []), lines)

# A new version that exits at once is rolled back; the store receipt it replaced comes back.
put(receipts_file, STORE_RECEIPTS)
failing = os.path.join(tmp, "failing.zip")
with zipfile.ZipFile(failing, "w") as z:
    z.writestr("plivor.json", exec_manifest("2.0.0"))
    z.writestr("main.py", "import sys\nsys.exit(3)\n")
confirmed, _ = store(inst, "inspect_plugin_zip", {"path": failing})
_, error, lines = store_run(inst, "install_plugin_zip", {"path": failing, "archiveSha256": confirmed["archiveSha256"],
                                                          "previousDigest": confirmed["previousDigest"]})
check("failed-start", error is not None and error.startswith('"zipped" failed to start after the install (') and
      error.endswith("); the previous state was restored"), error)
check("failed-start-restored", folder_files(installed) == before and
      json.load(open(receipts_file))["plugins"] == json.loads(STORE_RECEIPTS)["plugins"], open(receipts_file).read())
staging_left = os.listdir(os.path.join(inst, "store", "staging")) if os.path.isdir(os.path.join(inst, "store", "staging")) else []
check("failed-start-no-leftovers", not os.path.exists(journal) and staging_left == [], staging_left)
check("failed-start-progress", [p["phase"] for p in progress_of(lines)[0]] == ["installing", "starting"] and
      changes_of(lines) == ["install"], lines)

shutil.rmtree(tmp)
print("%s: %d failed" % ("FAIL" if fails else "PASS", fails))
sys.exit(1 if fails else 0)
