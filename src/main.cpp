/*
 * Hands control to run(), whose result becomes the process exit status.
 */
#include "app/startup.h"

int main() {
    return kelvra::app::run();
}
