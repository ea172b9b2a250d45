/*
 * Starts the program through `run`; returning from it exits with 0.
 */
#include "start/run.h"

int main() { tessivo::run(); }
