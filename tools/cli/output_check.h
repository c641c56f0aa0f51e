// The last step of every command: was what it printed on stdout really written?
#pragma once

// For a command whose report on stdout is its result (inspect, verify, build's summary): flushes
// stdout and returns `status`, or, when anything written there was lost (stdout full, closed, or
// a pipe nobody reads), says so on stderr and returns kExitOutputLost (74).
int FinishOutput(int status);

// For apply, whose result is the installation: flushes stdout and, when the progress lines were
// lost, prints a warning on stderr. The run's own status stands.
void WarnIfOutputLost();
