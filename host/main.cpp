// The door's main(): everything else of the host lives in door_main, so that the host's own
// tests (whose main() is GoogleTest's) link all of it but this file.
#include "host/door_main.h"

int app_main();

// The application's version for --version, when it defines app_version() beside app_main.
__attribute__((weak)) const char* app_version() {
    return nullptr;
}

int main(int argc, char** argv) {
    return host::door_main(argc, argv, app_main, app_version());
}
