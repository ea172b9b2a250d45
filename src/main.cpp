#include "lib/run.h"

int main() { tessivo::run(); }
