// Update packages: the trailer and its signature check, against the test key
// the seeds are signed with; and the key text parser.
#include "launcher/core/update_package.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The public half of the key the seed packages are signed with (its private
// half is the 32 bytes 1, 2, ... 32; it signs nothing else).
const char kSeedKey[] = "79b5562e8fe654f94078b112e8a98ba7901f853ae695bed7e0e3910bad049664";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const UpdatePublicKey key = *ParseUpdateKey(kSeedKey);
    std::string_view package = fuzz::Text(data, size);
    VerifyPackage(package, key);
    ParseUpdateKey(package.substr(0, 64));
    return 0;
}
