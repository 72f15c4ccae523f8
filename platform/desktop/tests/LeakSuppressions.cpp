// Font, GObject, GTK, D-Bus and the browser engine keep process-wide caches
// (fonts found, types registered, the script engine's atoms) that they never
// free, and libraries allocate once while the loader initialises them; the
// leak checker is told to let them be, and only them.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libpangoft2\n"
           "leak:libpango-1.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libdbus-1.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:libwebkit2gtk-4.1.so\n"
           "leak:_dl_init\n";
}
