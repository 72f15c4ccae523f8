#pragma once
// The build hides every symbol by default; what carries this mark is the
// coder library's interface, imported by name.
#define CODERKIT_EXPORT __attribute__((visibility("default")))
