// Font and GObject libraries keep process-wide caches (fonts found, types
// registered) that they never free; the leak checker is told to let them be,
// and only them.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libpangoft2\n"
           "leak:libpango-1.0.so\n"
           "leak:libgobject-2.0.so\n";
}
