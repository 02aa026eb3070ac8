// A fuzz target's start under libFuzzer: the process gets a private home,
// so the code it runs sees nothing of the user's.  (The corpus replay
// makes its own.)
#include "tests/support/private_home.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static testsupport::PrivateHome home;
    return 0;
}
