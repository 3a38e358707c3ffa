/*
 * Starts the program, or in a build without interface reports that and returns 2.
 */
#ifdef PW_NO_UI
#include <cstdio>

int main() {
    std::fputs("Popwarden was built without its user interface.\n", stderr);
    return 2;
}
#else
#include "app/entry/Application.h"

int main(int argc, char** argv) {
    return pw::app::RunPopwarden(argc, argv);
}
#endif
