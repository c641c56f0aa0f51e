#!/usr/bin/env python3
"""Writes engine/texts.cpp: every user-visible text as its code page 936 bytes.

The table below is the one place where the texts are spelled; run this script after changing it.
It also writes engine/texts.h and tests/unit/texts_utf8.h. scripts/lint runs it (--out) and holds
its output against the committed files.

  scripts/gen-texts.py [--out DIR]   (default: the repository)
"""
import argparse
import pathlib

TIPS4 = ("\n1、检查游戏所在磁盘的剩余空间\n2、请检查是否有程序打开这个文件，可以重启电脑再执行更新"
         "\n3、检查这个文件是否被设置为只读，去掉只读属性再重新执行更新。"
         "\n4、可能是游戏文件已被损坏，可尝试删除游戏目录并重新使用安装包安装。"
         "\n如果提示不能创建文件并且提示的文件名为.tmp后缀，可尝试删除这个临时文件再执行更新。")

TEXTS = [
    ("kTextResource", "package missing or of the wrong stored size", "文件数据有错误，请重新下载更新包.<-5>"),
    ("kTextFormat", "bad preamble or header", "patch生成程序错误（版本号错误）.<-2>\n下载的补丁损坏，请重新下载"),
    ("kTextVersion", "installed version differs from the package's",
     "版本不匹配,不能完成升级操作.可能您已安装过这个补丁，请校对游戏版本号<-10>\n"
     "您的补丁包也可能是被改名过的，请删除并重新到官方下载正确版本的补丁包"),
    ("kTextUnpack", "decompression failed", "解压出错.<-4>\n下载的补丁损坏，请重新下载"),
    ("kTextDigest", "payload digest mismatch", "数据文件有错误，请重新下载更新包.<-3>"),
    ("kTextCreateFile", "format, %s = temporary path", "不能创建文件%s.<-7>" + TIPS4),
    ("kTextOpenFile", "format, %s = target path", "不能写文件%s.<-7>" + TIPS4),
    ("kTextUpdateFile", "format, %s = target path", "文件更新失败%s.<-7>" + TIPS4),
    ("kTextReplaceFile", "format, %s = temporary or target path",
     "不能写文件%s.<-11>\n1、请检查是否有程序打开这个文件，可以重启电脑再执行更新"
     "\n2、检查这个文件是否被设置为只读，去掉只读属性再重新执行更新。"),
    ("kTextHint", "hint line", "请选择游戏目录后点击安装按钮完成补丁安装"),
    ("kTextChoosePath", "choose-path button", "选择路径"),
    ("kTextInstall", "Install button", "安装"),
    ("kTextClose", "Close button", "关闭"),
    ("kTextTitle", "dialog title", "安装补丁"),
    ("kTextBrowseTitle", "folder browser title", "请选择游戏目录"),
    ("kTextNotGameDir", "directory rejected", "指定的目录不是游戏目录"),
    ("kTextErrorCaption", "caption of every error box", "错误"),
    ("kTextSuccess", "success message", "补丁安装完毕"),
    ("kTextSuccessCaption", "caption of the success box", "恭喜"),
    ("kTextNoWorker", "the worker thread could not be started", "无法启动安装线程，请关闭其他程序后重试"),
]


def c_literal(data: bytes) -> str:
    out, prev_escape = [], False
    for b in data:
        ch = chr(b)
        if b == 0x0A:
            out.append("\\n"); prev_escape = False; continue
        if b < 0x20 or b >= 0x7F or ch in '"\\?':
            out.append("\\x%02X" % b if ch not in '"\\?' else "\\" + ch)
            prev_escape = b >= 0x7F or b < 0x20
            continue
        if prev_escape and ch in "0123456789abcdefABCDEF":
            out.append('" "')
        out.append(ch); prev_escape = False
    return '"' + "".join(out) + '"'


def main() -> None:
    parser = argparse.ArgumentParser(description="Writes engine/texts.cpp, engine/texts.h and tests/unit/texts_utf8.h.")
    parser.add_argument("--out", type=pathlib.Path, help="the folder to write them under (default: the repository)")
    args = parser.parse_args()
    root = args.out or pathlib.Path(__file__).resolve().parent.parent
    for folder in ("engine", "tests/unit"):
        (root / folder).mkdir(parents=True, exist_ok=True)
    lines = ["// User-visible texts as code page 936 bytes. Written by scripts/gen-texts.py; edit the script.",
             '#include "engine/texts.h"', ""]
    for name, note, text in TEXTS:
        lines.append(f"// {note}")
        lines.append(f"const char {name}[] = {c_literal(text.encode('gbk'))};")
    (root / "engine" / "texts.cpp").write_text("\n".join(lines) + "\n", encoding="ascii")
    hdr = ["// User-visible texts: code page 936 byte strings, NUL-terminated, passed to the ANSI functions.",
           "#pragma once", ""]
    for name, note, _ in TEXTS:
        hdr.append(f"extern const char {name}[];  // {note}")
    (root / "engine" / "texts.h").write_text("\n".join(hdr) + "\n", encoding="ascii")
    # The same table in UTF-8, for the test that holds the bytes against their encoding.
    t = ["// The texts in UTF-8, written by scripts/gen-texts.py, to check texts.cpp against.",
         "#pragma once", "", "struct TextCase { const char* name; const char* cp936; const char* utf8; };",
         "", '#include "engine/texts.h"', "", "inline const TextCase kTextCases[] = {"]
    for name, _, text in TEXTS:
        lit = '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'
        t.append(f'    {{"{name}", {name}, {lit}}},')
    t.append("};")
    (root / "tests" / "unit" / "texts_utf8.h").write_text("\n".join(t) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
