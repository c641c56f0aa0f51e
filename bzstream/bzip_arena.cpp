// BzipArena: pieces matched by their exact size, as libbzip2 asks for the same sizes every time.
#include "bzstream/bzip_arena.h"

#include <cstdlib>

BzipArena::~BzipArena() {
  for (Piece& piece : pieces_) std::free(piece.p);
}

void* BzipArena::Take(size_t size) {
  for (Piece& piece : pieces_) {
    if (!piece.taken && piece.size == size) {
      piece.taken = true;
      return piece.p;
    }
  }
  void* p = std::malloc(size);
  if (p == nullptr) return nullptr;
  try {
    pieces_.push_back(Piece{p, size, true});
  } catch (...) {
    std::free(p);
    return nullptr;
  }
  return p;
}

// The pointer is the one libbzip2's free callback hands back; it is only compared.
// cppcheck-suppress constParameter
void BzipArena::Give(void* p) {
  for (Piece& piece : pieces_) {
    if (piece.p == p) piece.taken = false;
  }
}

void* BzipArena::Alloc(void* opaque, int items, int size) {
  return static_cast<BzipArena*>(opaque)->Take(static_cast<size_t>(items) * static_cast<size_t>(size));
}

void BzipArena::Free(void* opaque, void* p) { static_cast<BzipArena*>(opaque)->Give(p); }
