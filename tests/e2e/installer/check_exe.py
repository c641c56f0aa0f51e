#!/usr/bin/env python3
"""Checks a built installer .exe: PE32 i386 GUI, only KnownDLLs imported, and exactly the
resources it must carry, byte for byte (dialog template, strings, icon, manifest, package).

usage: check_exe.py --objdump OBJDUMP [--package FILE] [--default-dir TEXT] [--game-id TEXT] EXE
An empty or missing --package means the executable must carry no "PATCH_DATA".
"""
import argparse
import re
import struct
import subprocess
import sys

# DLLs that Windows always maps from System32 (HKLM\System\CurrentControlSet\Control\Session
# Manager\KnownDLLs, Windows 7 and later), whatever lies beside the program. Everything else the
# installer needs is loaded at run time by full path or after the search has been restricted.
KNOWN_DLLS = {"advapi32.dll", "comdlg32.dll", "gdi32.dll", "imagehlp.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll",
              "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll",
              "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll"}
ZH_CN, EN_US, NEUTRAL = 2052, 1033, 0
MANIFEST = (b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">\r\n'
            b'</assembly>')

failures = []


def check(ok, what):
    print(("  ok   " if ok else "  FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok


def text(s):
    return s.encode("utf-16-le") + b"\0\0"


def expected_dialog():
    """The dialog template as the installer's code relies on it."""
    ws_child, ws_visible, ws_tabstop, ws_group, ws_border = 0x40000000, 0x10000000, 0x10000, 0x20000, 0x800000
    out = struct.pack("<HHIII", 1, 0xFFFF, 0, 0, 0x90CA08C8)
    out += struct.pack("<Hhhhh", 6, 0, 0, 237, 86)
    out += b"\0\0" + b"\0\0" + text("安装补丁")
    out += struct.pack("<HHBB", 8, 400, 0, 1) + text("MS Shell Dlg")
    controls = [
        (1, 0x80, "安裝", ws_child | ws_visible | ws_tabstop | 0x1, (124, 65, 50, 14)),
        (2, 0x80, "关闭", ws_child | ws_visible | ws_tabstop, (180, 65, 50, 14)),
        (1001, 0x81, "", ws_child | ws_visible | ws_border | ws_tabstop | 0x80, (7, 19, 182, 14)),
        (1002, 0x80, "选择路径", ws_child | ws_visible | ws_tabstop, (193, 19, 37, 14)),
        (1003, "msctls_progress32", "", ws_child | ws_visible | ws_border | 0x1, (7, 42, 223, 15)),
        (1004, 0x82, "请选择游戏目录后点击安装按钮完成补丁安装", ws_child | ws_visible | ws_group, (7, 7, 223, 12)),
    ]
    assert [c[3] for c in controls] == [0x50010001, 0x50010000, 0x50810080, 0x50010000, 0x50800001, 0x50020000]
    for control_id, cls, title, style, (x, y, cx, cy) in controls:
        out += b"\0" * (-len(out) % 4)
        out += struct.pack("<IIIhhhhI", 0, 0, style, x, y, cx, cy, control_id)
        out += struct.pack("<HH", 0xFFFF, cls) if isinstance(cls, int) else text(cls)
        out += text(title) + b"\0\0"
    return out


def expected_strings(default_dir, game_id):
    values = [default_dir, game_id] + [""] * 14
    return b"".join(struct.pack("<H", len(v)) + v.encode("utf-16-le") for v in values)


def resources(exe):
    listing = subprocess.run(["wrestool", "-l", exe], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in listing.splitlines():
        m = re.match(r"--type=(\d+) --name=(?:'([^']*)'|(\d+)) --language=(\d+) .*size=(\d+)\]", line)
        if m:
            found[(int(m[1]), m[2] or m[3], int(m[4]))] = int(m[5])
        else:
            check(False, "resource listing line understood: " + line)
    return found


def extract(exe, rtype, name, lang):
    return subprocess.run(["wrestool", "-x", "--raw", f"--type={rtype}", f"--name={name}", f"--language={lang}", exe],
                          check=True, capture_output=True).stdout


def check_pe(exe):
    data = open(exe, "rb").read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    check(data[:2] == b"MZ" and data[pe:pe + 4] == b"PE\0\0", "PE file")
    check(struct.unpack_from("<H", data, pe + 4)[0] == 0x14C, "machine i386")
    optional = pe + 24
    check(struct.unpack_from("<H", data, optional)[0] == 0x10B, "PE32 optional header")
    check(struct.unpack_from("<H", data, optional + 68)[0] == 2, "Windows GUI subsystem")
    check(struct.unpack_from("<I", data, pe + 8)[0] == 0, "no link time in the header (reproducible)")
    dynamic_base, nx_compat, no_seh, terminal_server_aware = 0x0040, 0x0100, 0x0400, 0x8000
    dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
    check(dll_characteristics & dynamic_base, "DYNAMIC_BASE (loaded at a random address)")
    check(dll_characteristics & nx_compat, "NX_COMPAT (no code run from data)")
    check(dll_characteristics & no_seh, "NO_SEH")
    check(dll_characteristics & terminal_server_aware, "TERMINAL_SERVER_AWARE")
    # A random base needs the relocations: a .reloc section that the base relocation directory names.
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    table = optional + struct.unpack_from("<H", data, pe + 20)[0]
    names = [data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0") for i in range(sections)]
    relocations = struct.unpack_from("<II", data, optional + 96 + 5 * 8)
    check(b".reloc" in names and relocations[1] > 0, "a .reloc section named by the base relocation directory")


def check_imports(exe, objdump):
    dump = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
    dlls = {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)}
    check(dlls <= KNOWN_DLLS, "imports only KnownDLLs: " + ", ".join(sorted(dlls)))
    check({"user32.dll", "shell32.dll", "ole32.dll"} <= dlls, "imports the dialog's DLLs")


def check_resources(exe, package, default_dir, game_id):
    strings = expected_strings(default_dir, game_id)
    want = {(3, "1", ZH_CN): 4264, (5, "101", ZH_CN): len(expected_dialog()), (6, "1", ZH_CN): len(strings),
            (14, "103", ZH_CN): 20, (24, "1", EN_US): len(MANIFEST)}
    if package:
        want[(10, "PATCH_DATA", NEUTRAL)] = len(package)
    got = resources(exe)
    check(got == want, "resources (type, name, language: size) " + str(sorted(got.items())))

    check(extract(exe, 5, 101, ZH_CN) == expected_dialog(), "dialog template bytes")
    check(extract(exe, 6, 1, ZH_CN) == strings, f"string table: {default_dir!r}, {game_id!r}")
    check(extract(exe, 14, 103, ZH_CN) == struct.pack("<HHHBBBBHHIH", 0, 1, 1, 32, 32, 0, 0, 1, 32, 4264, 1),
          "icon group: one 32x32 32-bit image, icon 1")
    icon = extract(exe, 3, 1, ZH_CN)
    check(struct.unpack_from("<IiiHHI", icon) == (40, 32, 64, 1, 32, 0), "icon header: 32x64, 1 plane, 32 bits, BI_RGB")
    check(all(icon[40 + i + 3] == 255 for i in range(0, 4096, 4)), "icon fully opaque")
    check(icon[40 + 4096:] == bytes(128), "icon AND mask all zero")
    check(extract(exe, 24, 1, EN_US) == MANIFEST, "manifest bytes")
    if package:
        check(extract(exe, 10, "PATCH_DATA", NEUTRAL) == package, "PATCH_DATA is the package")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--package", default="")
    parser.add_argument("--default-dir", default="D:\\Kelvaro\\Tarnis")
    parser.add_argument("--game-id", default="kv")
    parser.add_argument("exe")
    args = parser.parse_args()
    package = open(args.package, "rb").read() if args.package else b""
    check_pe(args.exe)
    check_imports(args.exe, args.objdump)
    check_resources(args.exe, package, args.default_dir, args.game_id)
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
