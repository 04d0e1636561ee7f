// Update packages: the new program's bytes followed by a signed trailer. The
// program loader ignores bytes after the image, so the package is itself the
// program that gets installed.
//
// Layout: payload | signature (64) | version text | version length (u32 LE) |
//         payload length (u64 LE) | "QVTPKG01"
// The Ed25519 signature covers kPackageSignatureTag, the version text, a NUL
// and the SHA-512 digest of the payload.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using UpdatePublicKey = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kPackageMagic = "QVTPKG01";
inline constexpr std::string_view kPackageSignatureTag = "QV_Tavolan update package\n";

// The bytes the signature covers, for a payload's SHA-512 digest.
std::string PackageSignedMessage(std::string_view version, const std::array<std::uint8_t, 64>& payloadDigest);
std::array<std::uint8_t, 64> Sha512(std::string_view bytes);

// The version text of a package whose trailer is well formed and whose
// signature verifies against key; none otherwise.
std::optional<std::string> VerifyPackage(std::string_view package, const UpdatePublicKey& key);

// The same check, also giving the signed payload (a view into package).
struct VerifiedPackage {
    std::string version;
    std::string_view payload;
};
std::optional<VerifiedPackage> VerifyPackageContents(std::string_view package, const UpdatePublicKey& key);

// A payload that can stand in for the program: not empty, and an ELF image or
// a "#!" script.
bool IsInstallablePayload(std::string_view payload);

// The key built into the program, or none in a build made without one (then no
// package is ever good).
std::optional<UpdatePublicKey> BuiltInUpdateKey();
// Replaces the built-in key, or with none makes a build without one; for test
// programs only.
void SetUpdatePublicKeyForTesting(const std::optional<UpdatePublicKey>& key);
// 64 hex digits to a key.
std::optional<UpdatePublicKey> ParseUpdateKey(std::string_view hex);
