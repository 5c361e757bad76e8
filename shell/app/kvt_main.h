#pragma once

// The process entry: registers the application's classes and hands control
// to the platform's application main loop with KVTAppDelegate as the
// application delegate; returns its result. Main thread.
int KVTMain(int argc, char** argv);

// Registers the classes the shell makes by name (the application delegate).
// Safe to call more than once.
void KVTRegisterShellClasses();

// The delegate's class name.
inline constexpr const char* kKVTAppDelegateClass = "KVTAppDelegate";
