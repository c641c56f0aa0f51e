// Keeps libbzip2's working memory from one stream to the next on the same thread.
#pragma once

#include <cstddef>
#include <vector>

// libbzip2 allocates its state for every stream (about 7.6 MB to compress at block size 9, 3.6 MB
// to decode); a thread that handles one block after another takes the same sizes again, so the
// pieces are kept rather than mapped and faulted in afresh. Set bz_stream's bzalloc and bzfree to
// Alloc and Free and its opaque to the arena. One arena per thread; it frees everything when it
// goes. Take returns null when no memory can be had, as libbzip2 expects.
class BzipArena {
 public:
  BzipArena() = default;
  ~BzipArena();
  BzipArena(const BzipArena&) = delete;
  BzipArena& operator=(const BzipArena&) = delete;

  void* Take(size_t size);
  void Give(void* p);

  static void* Alloc(void* opaque, int items, int size);
  static void Free(void* opaque, void* p);

 private:
  struct Piece {
    void* p;
    size_t size;
    bool taken;
  };
  std::vector<Piece> pieces_;
};
