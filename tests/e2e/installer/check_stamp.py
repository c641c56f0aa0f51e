#!/usr/bin/env python3
"""Checks `selfpatch make-installer` on the real installer stubs: the resources of a stamped
installer (listed by wrestool and by `selfpatch inspect`, compared byte for byte with the stub's),
re-stamping, refused stubs leaving no output, and the Windows build of the tool giving the same
bytes as the native one.

usage: check_stamp.py --case CASE --selfpatch NATIVE --objdump OBJDUMP --plain-stub EXE
                      --packaged-stub EXE --package FILE --work DIR
                      [--selfpatch-exe EXE --wine-run WINE_RUN PREFIX]
CASE: resources, restamp, refusals, windows_tool, signed.
"""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_exe  # noqa: E402  (the resource checks of a built installer)
from check_exe import check  # noqa: E402

DIR_A, ID_A = "D:\\游戏\\天空之城", "天空"
DIR_B, ID_B = "E:\\Games\\Kelvaro 2", "kv2"
ORDER = [(3, "1", 2052), (5, "101", 2052), (6, "1", 2052), (10, "PATCH_DATA", 0), (14, "103", 2052),
         (24, "1", 1033)]


def stamp(args, stub, out, *values, tool=None, expect=0):
    command = (tool or [args.selfpatch]) + ["make-installer", "--stub", stub, "--package", args.package, "-o", out]
    for flag, value in zip(("--default-dir", "--game-id"), values):
        if value is not None:
            command += [flag, value]
    # Bounded: under Wine a program that hangs (or a Wine process holding its output open) fails
    # the case instead of holding the run.
    result = subprocess.run(command, capture_output=True, timeout=300)
    ok = check(result.returncode == expect, f"make-installer exits {expect} ({result.returncode}) for {os.path.basename(stub)}")
    if not ok:
        sys.stderr.write(result.stderr.decode("utf-8", "replace"))
    return result


def read(path):
    with open(path, "rb") as f:
        return f.read()


def listing(exe):
    """The resources in wrestool's order: (type, name, language, size)."""
    out = subprocess.run(["wrestool", "-l", exe], check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        fields = dict(part.split("=", 1) for part in line.replace("[", " ").replace("]", " ").split() if "=" in part)
        rows.append((int(fields["--type"]), fields["--name"].strip("'"), int(fields["--language"]), int(fields["size"])))
    return rows


def case_resources(args):
    out = os.path.join(args.work, "stamped.exe")
    result = stamp(args, args.plain_stub, out, DIR_A, ID_A)
    check(b"default dir     " + DIR_A.encode() in result.stdout, "make-installer shows the new default directory")
    check_exe.check_pe(out)
    check_exe.check_imports(out, args.objdump)
    check_exe.check_resources(out, read(args.package), DIR_A, ID_A)
    rows = listing(out)
    check([r[:3] for r in rows] == ORDER, "wrestool lists the resources in directory order: " + str(rows))
    for rtype, name, lang in ORDER:
        if rtype in (6, 10):
            continue
        check(check_exe.extract(out, rtype, name, lang) == check_exe.extract(args.plain_stub, rtype, name, lang),
              f"resource {rtype} {name} {lang} as in the stub")

    # The project's own reader lists the same set, with the package inspected.
    inspected = subprocess.run([args.selfpatch, "inspect", "--json", out], capture_output=True, text=True)
    check(inspected.returncode == 0, "inspect of the installer exits 0")
    doc = json.loads(inspected.stdout)
    mine = [(r["type"], str(r["name"]), r["language"], r["size"]) for r in doc["resources"]]
    check(mine == rows, "inspect lists what wrestool lists: " + str(mine))
    check(doc["default_dir"] == DIR_A and doc["game_id"] == ID_A, "inspect reads the two strings")
    check(doc["package"]["well_formed"] and doc["package"]["package_size"] == len(read(args.package)),
          "inspect reads the package it carries")


def case_restamp(args):
    once = os.path.join(args.work, "once.exe")
    stamp(args, args.plain_stub, once, DIR_A, ID_A)
    again = os.path.join(args.work, "again.exe")
    # The package's update.ini names the game kv, the stamped installer carries another id: without
    # --game-id that is refused, naming both, and nothing is written.
    refused = stamp(args, once, again, expect=5)
    check("天空" in refused.stderr.decode("utf-8", "replace") and not os.path.exists(again),
          "a stub of another game is refused without --game-id")
    stamp(args, once, again, None, ID_A)
    check(read(again) == read(once), "stamping a stamped installer with its own values gives its bytes")
    other = os.path.join(args.work, "other.exe")
    direct = os.path.join(args.work, "direct.exe")
    stamp(args, once, other, DIR_B, ID_B)
    stamp(args, args.plain_stub, direct, DIR_B, ID_B)
    check(read(other) == read(direct), "re-stamping with new strings equals stamping the stub with them")
    check_exe.check_resources(other, read(args.package), DIR_B, ID_B)
    # The stub that carries a package already ends up with the same resources.
    from_packaged = os.path.join(args.work, "from-packaged.exe")
    stamp(args, args.packaged_stub, from_packaged, DIR_A, ID_A)
    check(listing(from_packaged) == listing(once), "a stub with a package gets the same resources")
    check_exe.check_resources(from_packaged, read(args.package), DIR_A, ID_A)


def spoiled(args, name, change):
    data = bytearray(read(args.plain_stub))
    change(data)
    path = os.path.join(args.work, name + ".exe")
    with open(path, "wb") as f:
        f.write(data)
    return path


def case_refusals(args):
    pe = struct.unpack_from("<I", read(args.plain_stub), 0x3C)[0]
    optional = pe + 24

    def cut(d):
        del d[len(d) // 2:]

    def pe32_plus(d):
        struct.pack_into("<H", d, optional, 0x20B)

    def no_resources(d):
        struct.pack_into("<II", d, optional + 96 + 8 * 2, 0, 0)

    stubs = {"truncated": spoiled(args, "truncated", cut), "not_pe": args.package,
             "pe32_plus": spoiled(args, "pe32_plus", pe32_plus), "resource_less": spoiled(args, "resource_less", no_resources)}
    for name, stub in stubs.items():
        out = os.path.join(args.work, f"refused-{name}.exe")
        result = stamp(args, stub, out, DIR_A, ID_A, expect=3)
        check(b"cannot be used as a stub" in result.stderr, f"{name}: the refusal says why: "
              + result.stderr.decode("utf-8", "replace").strip())
        check(not os.path.exists(out) and not os.path.exists(out + ".tmp"), f"{name}: no output left behind")


def case_windows_tool(args):
    native = os.path.join(args.work, "native.exe")
    windows = os.path.join(args.work, "windows.exe")
    stamp(args, args.plain_stub, native, DIR_A, ID_A)
    stamp(args, args.plain_stub, windows, DIR_A, ID_A, tool=args.wine_run + [args.selfpatch_exe])
    check(os.path.exists(windows) and read(windows) == read(native), "selfpatch.exe writes the same bytes as selfpatch")


def run(command):
    return subprocess.run(command, capture_output=True)


def signing_key(work):
    """A self-made certificate and key for the tests, as a studio would make one to try signing."""
    key, cert = os.path.join(work, "test-key.pem"), os.path.join(work, "test-cert.pem")
    made = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                "30", "-subj", "/CN=selfpatch test signer"])
    check(made.returncode == 0, "openssl makes a test certificate")
    return key, cert


def sign(key, cert, unsigned, signed):
    result = run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "kv patch", "-h", "sha256",
                  "-in", unsigned, "-out", signed])
    ok = check(result.returncode == 0, f"osslsigncode signs {os.path.basename(unsigned)}")
    if not ok:
        sys.stderr.write(result.stdout.decode("utf-8", "replace") + result.stderr.decode("utf-8", "replace"))


def verified(cert, exe):
    return run(["osslsigncode", "verify", "-CAfile", cert, "-in", exe]).returncode == 0


def case_signed(args):
    """Stamp, then sign; to restamp: remove the signature, stamp, sign."""
    key, cert = signing_key(args.work)
    stamped = os.path.join(args.work, "kv-patch.exe")
    signed = os.path.join(args.work, "kv-patch-signed.exe")
    stamp(args, args.plain_stub, stamped, DIR_A, ID_A)
    sign(key, cert, stamped, signed)
    check(verified(cert, signed), "osslsigncode verify passes on the signed installer")
    check(not verified(cert, stamped), "and fails on the unsigned one")
    check(check_exe.extract(signed, 10, "PATCH_DATA", 0) == read(args.package), "the signed installer's package is the file")

    inspected = subprocess.run([args.selfpatch, "inspect", "--json", signed], capture_output=True, text=True)
    check(inspected.returncode == 0, "inspect of the signed installer exits 0")
    doc = json.loads(inspected.stdout)
    check(doc["signature"] is not None and doc["signature"]["size"] > 0, "inspect says it carries a signature")
    check(doc["package"]["well_formed"] and doc["package"]["package_size"] == len(read(args.package)),
          "inspect reads the package it carries, byte for byte its size")
    text = subprocess.run([args.selfpatch, "inspect", signed], capture_output=True, text=True).stdout
    check("signature       " in text and "signature       none" not in text, "inspect's text names the signature")
    plain = json.loads(subprocess.run([args.selfpatch, "inspect", "--json", stamped], capture_output=True,
                                      text=True).stdout)
    check(plain["signature"] is None, "inspect says an unsigned installer carries none")

    # A signed installer is refused as a stub; removing the signature makes it one again.
    stamp(args, signed, os.path.join(args.work, "restamped.exe"), DIR_B, ID_B, expect=3)
    check(not os.path.exists(os.path.join(args.work, "restamped.exe")), "nothing written for a signed stub")
    unsigned = os.path.join(args.work, "unsigned.exe")
    removed = run(["osslsigncode", "remove-signature", "-in", signed, "-out", unsigned])
    check(removed.returncode == 0, "osslsigncode removes the signature")
    restamped = os.path.join(args.work, "restamped.exe")
    stamp(args, unsigned, restamped, DIR_B, ID_B)
    resigned = os.path.join(args.work, "restamped-signed.exe")
    sign(key, cert, restamped, resigned)
    check(verified(cert, resigned), "the restamped installer signs and verifies again")
    check_exe.check_resources(resigned, read(args.package), DIR_B, ID_B)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--case", "--selfpatch", "--objdump", "--plain-stub", "--packaged-stub", "--package", "--work"):
        parser.add_argument(name, required=True)
    parser.add_argument("--selfpatch-exe")
    parser.add_argument("--wine-run", nargs="+", help="the Wine runner and its prefix")
    args = parser.parse_args()
    if not os.access(args.selfpatch, os.X_OK):
        print(f"  FAIL the native selfpatch is not at {args.selfpatch}: build the native preset first "
              "(scripts/test does), or set SELFPATCH_NATIVE_SELFPATCH")
        sys.exit(1)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    {"resources": case_resources, "restamp": case_restamp, "refusals": case_refusals,
     "windows_tool": case_windows_tool, "signed": case_signed}[args.case](args)
    if check_exe.failures:
        print(f"{len(check_exe.failures)} check(s) failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
