// Result codes of a run: 0 for success, one negative code per failure.
#pragma once

enum PatchResult : int {
  PATCH_OK = 0,
  PATCH_E_RESOURCE = -1,  // "PATCH_DATA" missing, empty, not loadable
  PATCH_E_FORMAT = -2,    // preamble or header broken, or payload not well formed
  PATCH_E_DIGEST = -3,    // payload MD5 differs from the header's
  PATCH_E_UNPACK = -4,    // decompression failed, produced another length, or no memory
  PATCH_E_SIZE = -5,      // stored payload of the wrong length
  PATCH_E_OPEN = -7,      // a file could not be created, opened or written whole
  PATCH_E_UPDATE = -8,    // in-place blocks could not be written
  PATCH_E_VERSION = -10,  // installed version differs from the package's base version
  PATCH_E_REPLACE = -11,  // the temporary file could not be copied over its target
};
