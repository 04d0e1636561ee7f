// Replies of the web service: the status and every field as text and number.
#include "launcher/core/web_client.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view reply = fuzz::Text(data, size);
    ReplySucceeded(reply);
    for (int k = -1; k <= 12; ++k) {
        std::string field = ReplyField(reply, k);
        if (field.size() > reply.size()) __builtin_trap();
        ReplyNumber(reply, k);
    }
    return 0;
}
