// The texts in UTF-8, written by scripts/gen-texts.py, to check texts.cpp against.
#pragma once

// One row pairs a text's CP936 bytes with its expected UTF-8 wording. TextTable converts the first
// and compares it with the second, and uses name as the test's suffix, so names must be unique and
// hold only letters, digits or underscores.
struct TextCase { const char* name; const char* cp936; const char* utf8; };

#include "engine/texts.h"

// A text without a row here is not compared by TextTable. Each row needs at least one byte of 0x80
// or above in its CP936 form, or the test fails. ASCII such as %s, \n and <-7> is the same in both
// encodings and must match exactly. For example, the six characters of kTextSuccess take 12 bytes
// in CP936 and 18 in UTF-8.
inline const TextCase kTextCases[] = {
    {"kTextResource", kTextResource, "文件数据有错误，请重新下载更新包.<-5>"},
    {"kTextFormat", kTextFormat, "patch生成程序错误（版本号错误）.<-2>\n下载的补丁损坏，请重新下载"},
    {"kTextVersion", kTextVersion, "版本不匹配,不能完成升级操作.可能您已安装过这个补丁，请校对游戏版本号<-10>\n您的补丁包也可能是被改名过的，请删除并重新到官方下载正确版本的补丁包"},
    {"kTextUnpack", kTextUnpack, "解压出错.<-4>\n下载的补丁损坏，请重新下载"},
    {"kTextDigest", kTextDigest, "数据文件有错误，请重新下载更新包.<-3>"},
    {"kTextCreateFile", kTextCreateFile, "不能创建文件%s.<-7>\n1、检查游戏所在磁盘的剩余空间\n2、请检查是否有程序打开这个文件，可以重启电脑再执行更新\n3、检查这个文件是否被设置为只读，去掉只读属性再重新执行更新。\n4、可能是游戏文件已被损坏，可尝试删除游戏目录并重新使用安装包安装。\n如果提示不能创建文件并且提示的文件名为.tmp后缀，可尝试删除这个临时文件再执行更新。"},
    {"kTextOpenFile", kTextOpenFile, "不能写文件%s.<-7>\n1、检查游戏所在磁盘的剩余空间\n2、请检查是否有程序打开这个文件，可以重启电脑再执行更新\n3、检查这个文件是否被设置为只读，去掉只读属性再重新执行更新。\n4、可能是游戏文件已被损坏，可尝试删除游戏目录并重新使用安装包安装。\n如果提示不能创建文件并且提示的文件名为.tmp后缀，可尝试删除这个临时文件再执行更新。"},
    {"kTextUpdateFile", kTextUpdateFile, "文件更新失败%s.<-7>\n1、检查游戏所在磁盘的剩余空间\n2、请检查是否有程序打开这个文件，可以重启电脑再执行更新\n3、检查这个文件是否被设置为只读，去掉只读属性再重新执行更新。\n4、可能是游戏文件已被损坏，可尝试删除游戏目录并重新使用安装包安装。\n如果提示不能创建文件并且提示的文件名为.tmp后缀，可尝试删除这个临时文件再执行更新。"},
    {"kTextReplaceFile", kTextReplaceFile, "不能写文件%s.<-11>\n1、请检查是否有程序打开这个文件，可以重启电脑再执行更新\n2、检查这个文件是否被设置为只读，去掉只读属性再重新执行更新。"},
    {"kTextHint", kTextHint, "请选择游戏目录后点击安装按钮完成补丁安装"},
    {"kTextChoosePath", kTextChoosePath, "选择路径"},
    {"kTextInstall", kTextInstall, "安装"},
    {"kTextClose", kTextClose, "关闭"},
    {"kTextTitle", kTextTitle, "安装补丁"},
    {"kTextBrowseTitle", kTextBrowseTitle, "请选择游戏目录"},
    {"kTextNotGameDir", kTextNotGameDir, "指定的目录不是游戏目录"},
    {"kTextErrorCaption", kTextErrorCaption, "错误"},
    {"kTextSuccess", kTextSuccess, "补丁安装完毕"},
    {"kTextSuccessCaption", kTextSuccessCaption, "恭喜"},
    {"kTextNoWorker", kTextNoWorker, "无法启动安装线程，请关闭其他程序后重试"},
};
