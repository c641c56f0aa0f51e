// The content copy under PlatformCopyFile on Linux, on open descriptors.
#pragma once

// Copies everything `from` holds from its current offset to its end into `to` at its current
// offset. The kernel copies the bytes itself (copy_file_range) where it can; where it refuses
// the descriptors (another file system, a pipe, an older kernel) they go through one large
// buffer instead. False, with errno set, when a read or write fails.
bool CopyFileData(int from, int to);
