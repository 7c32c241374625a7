// What the parts of the library share and its users do not see.
#pragma once

// Ends the program through pm_error with "<what>: <reason>", or
// "<what> <name>: <reason>" when name is given, the reason from errno.
[[noreturn]] void tarnwick_system_error(const char* what, const char* name);
