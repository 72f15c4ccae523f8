#pragma once
// The build hides every symbol by default; what carries this mark is the
// library's interface, linked by name from the program.
#define QNET_EXPORT __attribute__((visibility("default")))
