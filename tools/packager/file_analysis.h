// One file of NEW_DIR against its counterpart in OLD_DIR: read, digested and diffed in one
// pass of 64 KiB reads (AnalyzeFile, run by many workers at once), and later its entry data
// streamed into the package (WriteWholeFileData, WriteInPlaceData, run in entry order).
//
// A changed pair's in-place blocks are counted at every merge gap of kMergeGaps in that pass.
// When the payload is compressed and in-place is raw-smaller than the whole file, the
// blocks at each gap that gives other blocks are then weighed by what they cost compressed,
// from a sample (CompressedCost), which takes a second diff of the pair and reads only the
// sampled bytes. The pick is then settled by exact compressed sizes (StreamedCost): the picked
// blocks against those of the smallest raw data, and the cheaper of them against the whole file,
// so that the choice never costs more than either; data the sample held whole is not
// compressed again, and the whole file only until it passes the blocks' cost.
//
// The data is produced by reading the files a second time, so each file's size and stamp
// are compared with what the first pass saw, and a whole file's digest is taken again:
// a file that changes in between fails the build instead of giving a package whose digests
// lie.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/md5.h"
#include "tools/format/package_writer.h"
#include "tools/os/os.h"
#include "tools/packager/block_diff.h"
#include "tools/packager/package_stream.h"

struct FilePair {
  std::string name;      // for messages: the tree path, UTF-8
  std::string old_path;  // empty: the file is new
  std::string new_path;
  uint64_t old_size = 0;
  uint64_t new_size = 0;
};

struct FileAnalysis {
  std::string error;  // empty on success, else the complete message
  bool identical = false;
  Digest old_md5{};                    // set for pairs whose new file is not shorter
  Digest new_md5{};                    // set unless the file is identical and no digest was asked for
  bool old_digest_handed_off = false;  // old_md5 comes from an OldDigestJob
  BlockTotals blocks;                  // the in-place blocks, for changed pairs whose new file is not shorter
  uint64_t gap = kBlockHeadSize;       // the merge gap of `blocks`
  bool weighed = false;                // the two costs below are known
  uint64_t whole_cost = 0;             // the whole file, compressed
  uint64_t in_place_cost = 0;          // `blocks`, compressed
  NodeInfo old_seen;                   // size and stamp as the pass found them
  NodeInfo new_seen;
};

// A worker's read buffers, reused from file to file.
struct ReadBuffers {
  ReadBuffers();
  std::vector<unsigned char> a, b;
};

// The rest of a changed pair's old digest, given to another worker so that a large file's two
// digests run side by side (MD5 is the slow part of the pass, and one stream cannot be split).
struct OldDigestJob {
  const FilePair* pair = nullptr;
  NodeInfo expected;  // the old file as the analysis opened it
  uint64_t offset = 0;
  Md5Context md5;  // the digest of the bytes before `offset`
};
using HandOff = std::function<void(const OldDigestJob&)>;

// Compares the pair; an identical pair gets its digest only with `digest_identical`. With
// `hand_off`, a changed pair whose old digest has at least 4 MiB left to read hands that digest
// off (`old_digest_handed_off` set, `old_md5` left empty) and computes the rest here. With
// `weigh`, a changed pair's candidates are weighed compressed; without, `blocks` are those of
// the smallest raw data. `jobs`: the threads a large exact cost may be compressed on.
FileAnalysis AnalyzeFile(const FilePair& pair, bool digest_identical, ReadBuffers* buffers,
                         const HandOff& hand_off = nullptr, bool weigh = false, unsigned jobs = 1);

// Runs a handed-off digest into `out`; returns "" or the failure's message.
std::string RunOldDigest(const OldDigestJob& job, ReadBuffers* buffers, Digest* out);

// The new file as a whole-file entry's data. False with `error` set on failure.
bool WriteWholeFileData(const FilePair& pair, const FileAnalysis& seen, PackageStream* out, ReadBuffers* buffers,
                        std::string* error);

// The in-place blocks of a changed pair: each block head, then its bytes from the new file.
bool WriteInPlaceData(const FilePair& pair, const FileAnalysis& seen, PackageStream* out, ReadBuffers* buffers,
                      std::string* error);
