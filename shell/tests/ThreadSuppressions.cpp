// Pango starts a thread of its own to load the font configuration while a
// label measures its first text; the two touch fontconfig's caches inside
// that uninstrumented library, which the race checker cannot see ordered.
// Only that library's own accesses are let be.
// The text converters load and unload their modules through the dynamic
// loader, whose allocations its own lock orders out of the checker's sight:
// a worker writing a console line while the main thread converts a file's
// text is no race. Only the loader's own allocations are let be.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "called_from_lib:libfontconfig.so\n"
           "race:libfontconfig.so\n"
           "race:_dl_close_worker\n";
}
