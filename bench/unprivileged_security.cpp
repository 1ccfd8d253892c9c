// The launcher's security code as the bench's unprivileged launcher
// (bench_unprivileged) builds it: the same code, but the token is read as a
// run without rights. Under Wine every program runs elevated, so only this
// build shows the launcher on the path of a run without rights (the user's
// temp folder, no launcher copy) beside the real one, in the same rounds.
// Never part of the product.
#define ORVANE_BENCH_UNPRIVILEGED 1
#include "launcher/security.cpp"
