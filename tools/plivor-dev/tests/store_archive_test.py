#!/usr/bin/env python3
"""The store install's archive proof and start-up recovery through plivor-dev, against real peers:
git makes random repositories and their `git archive --format=zip` archives and names the
reference tree ids, Python's zipfile makes the hostile archives, sha256sum digests the manifests.
Then every state a kill can leave between the install journal's writing and its deletion is laid
out on disk and `plivor-dev store <folder> recover` must end it consistent.

    store_archive_test.py <plivor-dev>
"""

import io
import json
import os
import random
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import zipfile

dev = sys.argv[1]
tmp = tempfile.mkdtemp(prefix="plivor-store-archive-")
fails = 0


def check(name, condition, detail=""):
    global fails
    if condition:
        print("ok " + name)
    else:
        fails += 1
        print("FAIL %s: %s" % (name, detail))


def git(repo, *args):
    env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
               GIT_COMMITTER_EMAIL="t@t", GIT_CONFIG_NOSYSTEM="1", HOME=tmp)
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True, env=env).stdout.decode().strip()


def dev_run(*args):
    done = subprocess.run([dev, *args], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout.strip(), done.stderr


def put(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    os.chmod(path, mode)


def files_under(folder):
    out = set()
    for root, dirs, names in os.walk(folder):
        for n in names + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            out.add(os.path.relpath(os.path.join(root, n), folder))
    return out


def prove(zip_path, name_with_owner, commit, path, dest):
    return dev_run("store-archive", "prove", zip_path, name_with_owner, commit, path, dest)


# ---- random repositories: the proof's tree id is git's ----
rng = random.Random(20261217)
names = ["a.txt", "a", "a0", "a-b", "b.py", "Z", "\u00e4pfel.py", "\u65e5\u672c.md", "lib", "lib.py", "x y"]
rounds = []
for round_no in range(6):
    repo = os.path.join(tmp, "repo%d" % round_no, "plugrepo")
    os.makedirs(repo)
    git(repo, "init", "-q")
    listed = "." if round_no == 0 else rng.choice(["plugins/p", "p", "src/plugins/deep"])
    root = repo if listed == "." else os.path.join(repo, listed)
    put(os.path.join(root, "plivor.json"), json.dumps({"id": "p", "round": round_no}))
    put(os.path.join(root, "run.sh"), "#!/bin/sh\necho %d\n" % round_no, 0o755)
    for n in range(14):
        parts = [rng.choice(names) + "_d" for _ in range(rng.randrange(3))] + [rng.choice(names)]
        target = os.path.join(root, *parts)
        if not os.path.exists(target):
            put(target, "content %d %d\n" % (round_no, rng.randrange(10**9)), 0o755 if rng.random() < 0.2 else 0o644)
    put(os.path.join(repo, "outside", "README.md"), "not the plugin\n")
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", "one")
    commit = git(repo, "rev-parse", "HEAD")
    archive = os.path.join(tmp, "repo%d.zip" % round_no)
    git(repo, "archive", "--format=zip", "--prefix=plugrepo-%s/" % commit, "-o", archive, commit)
    expected = git(repo, "rev-parse", "%s:%s" % (commit, "" if listed == "." else listed))
    dest = os.path.join(tmp, "dest%d" % round_no, "staging")
    code, out, err = prove(archive, "someone/plugrepo", commit, listed, dest)
    label = "round %d (%s)" % (round_no, listed)
    check("proof-tree-is-gits " + label, code == 0 and json.loads(out)["treeOid"] == expected, "%s %s %s" % (out, expected, err))
    sha = subprocess.run(["sha256sum", os.path.join(root, "plivor.json")], capture_output=True, text=True).stdout.split()[0]
    check("manifest-digest-is-sha256sum " + label, code == 0 and json.loads(out)["manifestSha256"] == sha, out)
    code, out, err = dev_run("store-archive", "tree", root)
    check("folder-tree-is-gits " + label, code == 0 and json.loads(out)["treeOid"] == expected, out + err)
    check("only-dest-written " + label, os.listdir(os.path.dirname(dest)) == ["staging"] and
          files_under(dest) == {p for p in files_under(root) if not p.startswith(".git")}, sorted(files_under(dest)))
    rounds.append((repo, commit, archive, listed, expected))

repo, commit, archive, listed, expected = rounds[1]
top = "plugrepo-%s/" % commit
plugin_prefix = top + listed + "/"


def rezip(source, target, change=None, extra=()):
    """Copies every entry of `source` to `target` with Python's zipfile, `change` rewriting content."""
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            data = zin.read(info.filename)
            if change:
                data = change(info.filename, data)
            zout.writestr(info, data)
        for info, data in extra:
            zout.writestr(info, data)


def entry_info(name, mode=0o100644):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = mode << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def refused(label, zip_path, text, commit_given=None):
    dest = os.path.join(tmp, "refused-" + label.replace(" ", "-"), "staging")
    code, out, err = prove(zip_path, "someone/plugrepo", commit_given or commit, listed, dest)
    check(label, code == 1 and out == "error: " + text, "exit %d [%s] %s" % (code, out, err))
    return dest


# ---- one changed file ----
changed = os.path.join(tmp, "changed.zip")
target = plugin_prefix + "plivor.json"
rezip(archive, changed, lambda name, data: data + b" " if name == target else data)
code, out, _ = prove(changed, "someone/plugrepo", commit, listed, os.path.join(tmp, "changed-dest"))
check("changed-content-changes-tree", code == 0 and json.loads(out)["treeOid"] != expected, out)

# ---- hostile archives ----
link = os.path.join(tmp, "link.zip")
rezip(archive, link, extra=[(entry_info(top + "outside/link", 0o120777), "../../../etc/passwd")])
refused("symlink-anywhere", link, 'archive entry "%soutside/link" is a symlink; symlinks cannot be installed' % top)

dotdot = os.path.join(tmp, "dotdot.zip")
evil = plugin_prefix + "../../../evil.txt"
rezip(archive, dotdot, extra=[(entry_info(evil), "evil")])
dest = refused("dot-dot-path", dotdot,
               'archive entry "%s" has an unsafe path (absolute, "..", or a reserved name); refusing it' % evil)
check("dot-dot-writes-nothing-outside", not any(n.endswith("evil.txt") for n in files_under(tmp)), "evil.txt written")

reserved = os.path.join(tmp, "reserved.zip")
rezip(archive, reserved, extra=[(entry_info(plugin_prefix + "Aux.py"), "x")])
refused("reserved-name", reserved,
        'archive entry "%sAux.py" has an unsafe path (absolute, "..", or a reserved name); refusing it' % plugin_prefix)

case = os.path.join(tmp, "case.zip")
rezip(archive, case, extra=[(entry_info(plugin_prefix + "PLIVOR.json"), "{}")])
refused("duplicate-by-case", case,
        'archive entry "%sPLIVOR.json" collides with another entry once names are case-folded' % plugin_prefix)

twice = os.path.join(tmp, "twice.zip")
with zipfile.ZipFile(twice, "w") as z:
    import warnings
    warnings.simplefilter("ignore")
    z.writestr(entry_info(plugin_prefix + "plivor.json"), "{}")
    z.writestr(entry_info(plugin_prefix + "plivor.json"), "{}")
refused("duplicate-name", twice,
        'archive entry "%splivor.json" collides with another entry once names are case-folded' % plugin_prefix)

deep = os.path.join(tmp, "deep.zip")
deep_name = plugin_prefix + "/".join(str(i) for i in range(1, 18)) + ".txt"
rezip(archive, deep, extra=[(entry_info(deep_name), "d")])
refused("too-deep", deep, 'archive entry "%s" nests deeper than allowed' % deep_name)


def patch_size(zip_path, name, size):
    """Sets the declared uncompressed size of `name` in its central and local headers."""
    data = bytearray(open(zip_path, "rb").read())
    at = data.find(b"PK\x01\x02")
    while at != -1:
        length = struct.unpack_from("<H", data, at + 28)[0]
        if bytes(data[at + 46:at + 46 + length]) == name.encode():
            struct.pack_into("<I", data, at + 24, size)
            struct.pack_into("<I", data, struct.unpack_from("<I", data, at + 42)[0] + 22, size)
        at = data.find(b"PK\x01\x02", at + 4)
    open(zip_path, "wb").write(bytes(data))


lied = os.path.join(tmp, "lied.zip")
big = plugin_prefix + "big.txt"
rezip(archive, lied, extra=[(entry_info(big), "y" * 100000)])
patch_size(lied, big, 99999)
refused("size-lied", lied, 'archive entry "%s" does not hold the byte count it declares; the archive is corrupt' % big)

huge = os.path.join(tmp, "huge.zip")
rezip(archive, huge, extra=[(entry_info(big), "y" * 10)])
patch_size(huge, big, 0x7FFFFFFF)
refused("huge-entry", huge, 'archive entry "%s" declares 2147483647 bytes, above the 16777216-byte limit' % big)

git(repo, "commit", "-q", "--allow-empty", "-m", "two")
other = git(repo, "rev-parse", "HEAD")
foreign = os.path.join(tmp, "foreign.zip")
git(repo, "archive", "--format=zip", "--prefix=plugrepo-%s/" % other, "-o", foreign, other)
refused("other-commit", foreign,
        'archive entry "plugrepo-%s/" lies outside "%s"; this is not GitHub\'s archive of that commit' % (other, top))

# ---- recovery: every state a kill leaves ----
versions = os.path.join(tmp, "versions")
put(os.path.join(versions, "old", "plivor.json"), '{"id": "x", "version": "1.0.0"}')
put(os.path.join(versions, "new", "plivor.json"), '{"id": "x", "version": "2.0.0"}')
put(os.path.join(versions, "new", "lib", "added.py"), "added\n")


def digest(folder):
    code, out, err = dev_run("store-archive", "tree", folder)
    return json.loads(out)["digest"] if code == 0 else None


old_digest, new_digest = digest(os.path.join(versions, "old")), digest(os.path.join(versions, "new"))


def receipt(version, installed):
    return {"repoId": 7, "nameWithOwner": "o/r", "path": "plugins/x", "version": version, "commit": "c0ffee",
            "treeOid": "t", "installedDigest": installed, "installedAt": 1765000000000, "deactivatedByStore": False}


old_receipt, new_receipt = receipt("1.0.0", old_digest), receipt("2.0.0", new_digest)
journals = {
    "update": {"id": "x", "hadPrevious": True, "receipt": new_receipt, "installedDigest": None,
               "previousReceipt": old_receipt},
    "install": {"id": "x", "hadPrevious": False, "receipt": new_receipt, "installedDigest": None, "previousReceipt": None},
    "local": {"id": "x", "hadPrevious": True, "receipt": None, "installedDigest": new_digest,
              "previousReceipt": old_receipt},
}
# journal, plugins/x, store/backups/x, receipt of x before: what each step of an install leaves.
kill_states = [
    ("update-journal-only", "update", "old", None, old_receipt),
    ("update-old-moved-to-backup", "update", None, "old", old_receipt),
    ("update-new-in-place-before-receipt", "update", "new", "old", old_receipt),
    ("update-receipt-saved-journal-left", "update", "new", "old", new_receipt),
    ("install-journal-only", "install", None, None, None),
    ("install-new-in-place-before-receipt", "install", "new", None, None),
    ("install-receipt-saved-journal-left", "install", "new", None, new_receipt),
    ("local-old-moved-to-backup", "local", None, "old", old_receipt),
    ("local-new-in-place", "local", "new", "old", old_receipt),
]
ended = subprocess.Popen(["true"])
ended.wait()
for label, kind, plugin, backup, before in kill_states:
    data = os.path.join(tmp, "data-" + label)
    store = os.path.join(data, "store")
    put(os.path.join(store, "transaction.json"), json.dumps(journals[kind], indent=2))
    receipts = {"schema": 1, "plugins": {"other": receipt("9.9.9", "keep")}, "themes": {}}
    if before:
        receipts["plugins"]["x"] = before
    put(os.path.join(store, "installed.json"), json.dumps(receipts, indent=2))
    if plugin:
        shutil.copytree(os.path.join(versions, plugin), os.path.join(data, "plugins", "x"))
    if backup:
        shutil.copytree(os.path.join(versions, backup), os.path.join(store, "backups", "x"))
    put(os.path.join(store, "staging", "x", "plivor.json"), "{}")
    # What killed writes of the receipts, the journal and the catalog cache leave.
    temporaries = [".%s.tmp-%d-1-1" % (t, ended.pid) for t in
                   ("installed.json", "transaction.json", "catalog.json", "catalog.json.sig", "catalog.meta.json")]
    for t in temporaries:
        put(os.path.join(store, t), "half")
    code, out, err = dev_run("store", data, "recover")
    check("recovered " + label, code == 0 and json.loads(out) == {"recovered": "x"}, "exit %d [%s] %s" % (code, out, err))
    there = digest(os.path.join(data, "plugins", "x")) if os.path.isdir(os.path.join(data, "plugins", "x")) else None
    check("old-or-new-folder " + label, there in (old_digest, new_digest) or (kind == "install" and there is None
                                                                             and plugin is None), str(there))
    code, out, err = dev_run("store", data, "receipts")
    strict = json.loads(out) if code == 0 else {}
    entry = strict.get("plugins", {}).get("x")
    matches = (entry is None and (there is None or kind == "local")) or (entry is not None and entry["installedDigest"] == there)
    check("receipts-strict-and-match " + label, code == 0 and matches and "other" in strict["plugins"], out + err)
    check("journal-gone " + label, not os.path.exists(os.path.join(store, "transaction.json")))
    staging = os.path.join(store, "staging")
    check("staging-empty " + label, not os.path.exists(staging) or not os.listdir(staging))
    left = [t for t in temporaries if os.path.exists(os.path.join(store, t))]
    check("temporaries-gone " + label, not left, str(left))

data = os.path.join(tmp, "data-bad-id")
store = os.path.join(data, "store")
bad = dict(journals["update"], id="../x")
put(os.path.join(store, "transaction.json"), json.dumps(bad))
shutil.copytree(os.path.join(versions, "old"), os.path.join(store, "backups", "x"))
shutil.copytree(os.path.join(versions, "old"), os.path.join(data, "x"))
put(os.path.join(store, "staging", "x", "plivor.json"), "{}")
before = files_under(data)
journal_before = open(os.path.join(store, "transaction.json")).read()
code, out, err = dev_run("store", data, "recover")
check("bad-id-refused", code == 1 and out == 'error: "../x" is not a valid id; ids contain only [a-z0-9-]', out + err)
check("bad-id-nothing-moves", files_under(data) == before and
      open(os.path.join(store, "transaction.json")).read() == journal_before, sorted(files_under(data) ^ before))

shutil.rmtree(tmp)
print("failures: %d" % fails)
sys.exit(1 if fails else 0)
