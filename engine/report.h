// The engine's three reports to its front end. Exactly one implementation is linked: the
// dialog's (window messages), the command line's (printing) or the tests' (recording).
#pragma once

// Progress position 0..100. Returns once the front end has shown it.
void ReportProgress(int position);

// The failure that ends the run. `text` is code page 936, owned by the caller and valid only
// during the call. Returns once the front end has shown it.
void ReportError(const char* text);

// The run succeeded. Does not wait for the front end.
void ReportDone();
