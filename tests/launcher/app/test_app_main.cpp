// The launcher's entry with an update key made by the test that starts it
// (QV_TAVOLAN_TEST_UPDATE_KEY, 64 hex digits). Test use only: the product
// program has its key built in.
#include <cstdlib>

#include "launcher/app/entry.h"
#include "launcher/core/update_package.h"

int main(int argc, char** argv) {
    if (const char* hex = std::getenv("QV_TAVOLAN_TEST_UPDATE_KEY"))
        if (auto key = ParseUpdateKey(hex)) SetUpdatePublicKeyForTesting(*key);
    return TavolanMain(argc, argv);
}
