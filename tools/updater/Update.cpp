// The updater in the program folder (update/update, copied to
// update/vel<edition>update before each start). The real updater is outside
// this system; this one takes the arguments the program gives it
// ("kwtr", version, skin, program name, flags) and ends at once, so a login
// starts it without an error.
int main() { return 0; }
