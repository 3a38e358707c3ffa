/*
 * Prints that the main window is not built yet and succeeds.
 */
#include <cstdio>

int main() {
    std::puts("Popwarden: the main window is not built yet.");
    return 0;
}
