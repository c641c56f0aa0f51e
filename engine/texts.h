// User-visible texts: code page 936 byte strings, NUL-terminated, passed to the ANSI functions.
#pragma once

extern const char kTextResource[];  // package missing or of the wrong stored size
extern const char kTextFormat[];  // bad preamble or header
extern const char kTextVersion[];  // installed version differs from the package's
extern const char kTextUnpack[];  // decompression failed
extern const char kTextDigest[];  // payload digest mismatch
extern const char kTextCreateFile[];  // format, %s = temporary path
extern const char kTextOpenFile[];  // format, %s = target path
extern const char kTextUpdateFile[];  // format, %s = target path
extern const char kTextReplaceFile[];  // format, %s = temporary or target path
extern const char kTextHint[];  // hint line
extern const char kTextChoosePath[];  // choose-path button
extern const char kTextInstall[];  // Install button
extern const char kTextClose[];  // Close button
extern const char kTextTitle[];  // dialog title
extern const char kTextBrowseTitle[];  // folder browser title
extern const char kTextNotGameDir[];  // directory rejected
extern const char kTextErrorCaption[];  // caption of every error box
extern const char kTextSuccess[];  // success message
extern const char kTextSuccessCaption[];  // caption of the success box
extern const char kTextNoWorker[];  // the worker thread could not be started
