#pragma once
// The build hides every symbol by default; what carries this mark is the
// common utility library's interface, linked by name from the program.
#define QCOMMON_EXPORT __attribute__((visibility("default")))
