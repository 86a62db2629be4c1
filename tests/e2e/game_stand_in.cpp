// Stands in for the game in the end-to-end tests: a process named transportfever3.exe that does
// nothing until it is ended (and ends itself after ten minutes, so none is ever left behind).
#include <windows.h>

int main() {
    Sleep(10 * 60 * 1000);
    return 0;
}
