// Faults injected into the C library calls the engine and the POSIX layer make, for tests on
// Linux. A test program linked with the wrap options of tests/CMakeLists.txt
// (selfpatch_fault_test) gets these functions in place of open, write, fwrite, close, fclose,
// copy_file_range and mkdir; they pass every call through until a fault is armed. Nothing of
// this is in the product: the wrapping happens only when a test program is linked. Such a
// program's sleeps (nanosleep) return at once.
#pragma once

enum class FaultOp {
  kOpen,   // open
  kWrite,  // write, fwrite
  kClose,  // close, fclose (the descriptor is closed all the same)
  kCopy,   // copy_file_range: one step of a file copy
  kMkdir,  // mkdir
};

// From the n-th call (from 1) of `op` on, every call of it fails, as on a disk that has gone
// bad; 0 counts the calls and fails none. Resets the count.
void ArmFault(FaultOp op, int n);

// Lets every call through again.
void DisarmFaults();

// Calls of the armed op since ArmFault.
int FaultCalls();

// A name for messages, such as "write".
const char* FaultName(FaultOp op);
