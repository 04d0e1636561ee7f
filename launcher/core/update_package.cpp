#include "launcher/core/update_package.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <openssl/evp.h>

namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::uint64_t ReadLe(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

std::mutex g_keyLock;
std::optional<UpdatePublicKey>& KeySlot() {
#ifdef QV_TAVOLAN_UPDATE_PUBLIC_KEY
    static std::optional<UpdatePublicKey> key = ParseUpdateKey(QV_TAVOLAN_UPDATE_PUBLIC_KEY);
#else
    static std::optional<UpdatePublicKey> key;
#endif
    return key;
}

} // namespace

std::array<std::uint8_t, 64> Sha512(std::string_view bytes) {
    std::array<std::uint8_t, 64> digest{};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha512(), nullptr);
    return digest;
}

std::string PackageSignedMessage(std::string_view version,
                                 const std::array<std::uint8_t, 64>& payloadDigest) {
    std::string message(kPackageSignatureTag);
    message += version;
    message += '\0';
    message.append(reinterpret_cast<const char*>(payloadDigest.data()), payloadDigest.size());
    return message;
}

std::optional<std::string> VerifyPackage(std::string_view package, const UpdatePublicKey& key) {
    auto contents = VerifyPackageContents(package, key);
    if (!contents) return std::nullopt;
    return std::move(contents->version);
}

bool IsInstallablePayload(std::string_view payload) {
    return payload.starts_with("\x7F"
                               "ELF") ||
           payload.starts_with("#!");
}

std::optional<VerifiedPackage> VerifyPackageContents(std::string_view package, const UpdatePublicKey& key) {
    constexpr std::size_t kFixed = 64 + 4 + 8 + 8; // signature, lengths, magic
    if (package.size() < kFixed || package.substr(package.size() - 8) != kPackageMagic) return std::nullopt;
    const std::uint64_t payloadLength = ReadLe(package, package.size() - 16, 8);
    const std::uint64_t versionLength = ReadLe(package, package.size() - 20, 4);
    if (payloadLength > package.size() || versionLength > package.size() ||
        payloadLength + versionLength + kFixed != package.size())
        return std::nullopt;
    std::string_view payload = package.substr(0, payloadLength);
    std::string_view signature = package.substr(payloadLength, 64);
    std::string version(package.substr(payloadLength + 64, versionLength));

    std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return std::nullopt;
    const std::string message = PackageSignedMessage(version, Sha512(payload));
    if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                         message.size()) != 1)
        return std::nullopt;
    return VerifiedPackage{std::move(version), payload};
}

std::optional<UpdatePublicKey> BuiltInUpdateKey() {
    std::lock_guard lock(g_keyLock);
    return KeySlot();
}

void SetUpdatePublicKeyForTesting(const std::optional<UpdatePublicKey>& key) {
    std::lock_guard lock(g_keyLock);
    KeySlot() = key;
}

std::optional<UpdatePublicKey> ParseUpdateKey(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    UpdatePublicKey key{};
    for (std::size_t i = 0; i < 32; ++i) {
        int v = 0;
        for (char c : hex.substr(i * 2, 2)) {
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return std::nullopt;
        }
        key[i] = static_cast<std::uint8_t>(v);
    }
    return key;
}
