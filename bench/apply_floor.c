/* apply_floor [--once] PACKAGE GAME_DIR: the least work applying a package can cost, as the
 * reference for `selfpatch apply` in bench/run. The package is mapped; a compressed payload is
 * decoded by one BZ2_bzBuffToBuffDecompress call into one buffer; OpenSSL digests it in one
 * call; every whole file is written to "<path>.tmp", copied over the target with
 * copy_file_range and the ".tmp" unlinked; in-place blocks cost one seek and one write each.
 * With --once, every whole file is written once, straight to its target.
 * No checks beyond what the work needs: it is meant for the benchmark's own packages. */
#define _GNU_SOURCE
#include <bzlib.h>
#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static uint32_t U32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void Die(const char* what, const char* path) {
  fprintf(stderr, "apply_floor: %s %s: %s\n", what, path, strerror(errno));
  exit(1);
}

static int Zero(const unsigned char* d) {
  for (int i = 0; i < 16; ++i)
    if (d[i]) return 0;
  return 1;
}

static void WriteAll(int fd, const unsigned char* p, size_t n, const char* path) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) Die("write", path);
    p += w;
    n -= (size_t)w;
  }
}

/* The parent directories of `path`, one mkdir per level as the installer makes them. */
static void MakeParents(char* path) {
  for (char* p = path + 1; *p; ++p)
    if (*p == '/') {
      *p = 0;
      mkdir(path, 0777);
      *p = '/';
    }
}

int main(int argc, char** argv) {
  int once = argc > 1 && strcmp(argv[1], "--once") == 0;
  if (argc != 3 + once) {
    fprintf(stderr, "usage: apply_floor [--once] PACKAGE GAME_DIR\n");
    return 64;
  }
  const char* package_path = argv[1 + once];
  const char* game = argv[2 + once];

  int fd = open(package_path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) Die("open", package_path);
  const unsigned char* package = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (package == MAP_FAILED) Die("mmap", package_path);
  close(fd);

  uint32_t header_size = (uint32_t)package[6] | (uint32_t)package[7] << 8;
  const unsigned char* header = package + 8;
  uint32_t payload_size = U32(header + 24);
  const unsigned char* stored = package + 8 + header_size;
  unsigned int stored_size = (unsigned int)(st.st_size - 8 - header_size);
  const unsigned char* payload = stored;
  if (header[4] & 1) {
    char* buffer = malloc(payload_size ? payload_size : 1);
    unsigned int length = payload_size;
    if (buffer == NULL || BZ2_bzBuffToBuffDecompress(buffer, &length, (char*)stored, stored_size, 0, 0) != BZ_OK ||
        length != payload_size) {
      fprintf(stderr, "apply_floor: cannot decompress\n");
      return 1;
    }
    payload = (const unsigned char*)buffer;
  }
  unsigned char digest[16];
  unsigned int digest_size = 0;
  EVP_Digest(payload, payload_size, digest, &digest_size, EVP_md5(), NULL);
  if (memcmp(digest, header + 6, 16) != 0) {
    fprintf(stderr, "apply_floor: digest mismatch\n");
    return 1;
  }

  char target[4096], temp[4200];
  for (uint32_t offset = 0; offset < payload_size;) {
    const unsigned char* e = payload + offset;
    uint32_t file_size = U32(e + 292), data_size = U32(e + 296);
    const unsigned char* data = e + 300;
    offset += 300 + data_size;
    int in_place = !Zero(e + 260);
    if (!in_place && Zero(e + 276)) continue; /* skip entry */
    snprintf(target, sizeof target, "%s/%s", game, (const char*)e);
    for (char* p = target + strlen(game); *p; ++p)
      if (*p == '\\') *p = '/';
    MakeParents(target);

    if (in_place) {
      int out = open(target, O_WRONLY);
      if (out < 0) Die("open", target);
      uint32_t position = 0;
      for (const unsigned char* p = data; p < data + data_size && position < file_size;) {
        uint32_t skip = U32(p), length = U32(p + 4);
        if (lseek(out, (off_t)(int32_t)skip, SEEK_CUR) < 0) Die("seek", target);
        WriteAll(out, p + 8, length, target);
        position += skip + length;
        p += 8 + length;
      }
      if (close(out) != 0) Die("close", target);
    } else if (once) {
      int out = open(target, O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (out < 0) Die("open", target);
      WriteAll(out, data, data_size, target);
      if (close(out) != 0) Die("close", target);
    } else {
      snprintf(temp, sizeof temp, "%s.tmp", target);
      int t = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (t < 0) Die("open", temp);
      WriteAll(t, data, data_size, temp);
      if (close(t) != 0) Die("close", temp);
      int in = open(temp, O_RDONLY);
      int out = open(target, O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (in < 0 || out < 0) Die("open", target);
      for (;;) {
        ssize_t n = copy_file_range(in, NULL, out, NULL, (size_t)1 << 30, 0);
        if (n < 0) Die("copy_file_range", target);
        if (n == 0) break;
      }
      close(in);
      if (close(out) != 0) Die("close", target);
      unlink(temp);
    }
  }
  return 0;
}
