#pragma once
// The build hides every symbol by default; what carries this mark is the
// web-browser scripting library's interface, linked by name from the program.
#define QCWB_EXPORT __attribute__((visibility("default")))
