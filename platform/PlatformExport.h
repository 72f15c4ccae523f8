#pragma once
// The platform is one shared library per process, so that every program and
// library sees one event loop, one clock and one program folder. The build
// hides every symbol by default; what carries this mark is the platform's
// interface.
#define PLATFORM_EXPORT __attribute__((visibility("default")))
