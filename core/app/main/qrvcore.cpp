// The core's process entry. Kept outside the `core` library, so that the
// product and its test variant link the same shell with different engines.
#include "core/coremain.h"

int main(int argc, char** argv) { WinMain(argc, argv); }
