// Update packages: the trailer and its signature check, against the test key
// the seeds are signed with, the payload it gives and whether that is a
// program; and the key text parser.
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
    const auto version = VerifyPackage(package, key);
    const auto contents = VerifyPackageContents(package, key);
    if (version.has_value() != contents.has_value()) __builtin_trap();
    if (contents) {
        // The payload is the front of the package itself.
        if (contents->version != *version || contents->payload.data() != package.data() ||
            contents->payload.size() >= package.size())
            __builtin_trap();
        IsInstallablePayload(contents->payload);
    }
    ParseUpdateKey(package.substr(0, 64));
    return 0;
}
