// Round trips through a small reader written here from the archive rules, so
// the writer is checked against the format rather than against itself.
#include "tools/qim/qim_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// --- independent reader ------------------------------------------------------

uint32_t U32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Decodes until `want` bytes are out; nullopt when the stream runs dry first.
std::optional<std::vector<uint8_t>> DecodeLzss(const std::vector<uint8_t>& in, size_t want) {
    std::vector<uint8_t> ring(4096, 0), out;
    unsigned r = 4080;
    size_t pos = 0;
    while (out.size() < want) {
        if (pos >= in.size()) return std::nullopt;
        uint8_t flags = in[pos++];
        for (int bit = 0; bit < 8 && out.size() < want; ++bit) {
            if (flags & (1 << bit)) {
                if (pos >= in.size()) return std::nullopt;
                uint8_t c = in[pos++];
                out.push_back(c);
                ring[r] = c;
                r = (r + 1) & 4095;
            } else {
                if (pos + 2 > in.size()) return std::nullopt;
                uint8_t b0 = in[pos++], b1 = in[pos++];
                unsigned p = b0 | ((b1 & 0xF0) << 4);
                unsigned len = (b1 & 0x0F) + 3;
                for (unsigned k = 0; k < len && out.size() < want; ++k) {
                    uint8_t c = ring[(p + k) & 4095];
                    out.push_back(c);
                    ring[r] = c;
                    r = (r + 1) & 4095;
                }
            }
        }
    }
    return out;
}

struct Entry {
    std::string name;
    uint32_t w, h, format, size;
    std::vector<uint8_t> decoded; // layout 0..3 bytes
};

int Bpp(uint32_t f) {
    return f > 7 ? 0 : (2 << (f & 3));
}

std::vector<Entry> ReadArchive(const std::vector<uint8_t>& file) {
    std::vector<Entry> entries;
    EXPECT_GE(file.size(), 8u);
    EXPECT_EQ(0, std::memcmp(file.data(), "QIM\0", 4));
    size_t pos = 8;
    while (pos + 32 <= file.size()) {
        const uint8_t* h = &file[pos];
        Entry e;
        e.name.assign(reinterpret_cast<const char*>(h), strnlen(reinterpret_cast<const char*>(h), 16));
        e.w = U32(h + 16);
        e.h = U32(h + 20);
        e.format = U32(h + 24);
        e.size = U32(h + 28);
        pos += 32;
        EXPECT_LE(pos + e.size, file.size());
        std::vector<uint8_t> data(file.begin() + pos, file.begin() + pos + e.size);
        size_t want = size_t(e.w) * e.h * Bpp(e.format);
        if (e.format >= 4) {
            auto d = DecodeLzss(data, want);
            EXPECT_TRUE(d.has_value()) << e.name;
            if (d) e.decoded = *d;
        } else {
            EXPECT_EQ(e.size, want) << e.name;
            e.decoded = data;
        }
        pos += e.size;
        entries.push_back(std::move(e));
    }
    EXPECT_EQ(pos, file.size());
    return entries;
}

// Widening to BGRA8 by the archive's conversion table.
std::vector<uint8_t> ToBgra8(const Entry& e) {
    std::vector<uint8_t> out;
    size_t n = size_t(e.w) * e.h;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &e.decoded[i * Bpp(e.format)];
        switch (e.format & 3) {
        case 0: {
            uint16_t v = U16(p);
            out.push_back(uint8_t(((v >> 12) & 15) * 17));
            out.push_back(uint8_t(((v >> 8) & 15) * 17));
            out.push_back(uint8_t(((v >> 4) & 15) * 17));
            out.push_back(uint8_t((v & 15) * 17));
            break;
        }
        case 1:
            out.insert(out.end(), p, p + 4);
            break;
        case 2:
            for (int k = 0; k < 4; ++k)
                out.push_back(uint8_t(U16(p + 2 * k) * 255 / 65535));
            break;
        case 3:
            for (int k = 0; k < 4; ++k) {
                float f;
                std::memcpy(&f, p + 4 * k, 4);
                out.push_back(uint8_t(int(f * 255.0f)));
            }
            break;
        }
    }
    return out;
}

std::vector<uint8_t> Pixels(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(size_t(w) * h * 4);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// --- LZSS ---------------------------------------------------------------------

TEST(Lzss, KnownStreamsDecodeAsTheFormatSays) {
    // A first reference to 4080, length 3, reads the zero ring.
    auto d = DecodeLzss({0x00, 0xF0, 0xF0}, 3);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, std::vector<uint8_t>(3, 0));
    // Literal 'a' then a reference overlapping its own output: "aaaa".
    d = DecodeLzss({0x01, 'a', 0xF0, 0xF0}, 4);
    ASSERT_TRUE(d);
    EXPECT_EQ(std::string(d->begin(), d->end()), "aaaa");
}

struct LzssCase {
    const char* label;
    std::vector<uint8_t> data;
};

std::vector<LzssCase> LzssCases() {
    std::vector<LzssCase> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"one byte", {0x42}});
    cases.push_back({"two zero bytes", {0, 0}});
    cases.push_back({"leading zeros match the initial ring", std::vector<uint8_t>(5000, 0)});
    std::vector<uint8_t> v;
    for (int i = 0; i < 20000; ++i)
        v.push_back(uint8_t(i % 7 == 0 ? 1 : 0));
    cases.push_back({"sparse pattern", v});
    std::mt19937 rng(7);
    v.assign(9000, 0);
    for (auto& b : v)
        b = uint8_t(rng());
    cases.push_back({"incompressible", v});
    // A block repeated exactly at the ring's reach and just beyond it.
    std::vector<uint8_t> block(64);
    for (auto& b : block)
        b = uint8_t(rng());
    for (int gap : {4096 - 64 - 1, 4096 - 64, 4096 - 64 + 1, 4096}) {
        v = block;
        for (int i = 0; i < gap; ++i)
            v.push_back(uint8_t(rng()));
        v.insert(v.end(), block.begin(), block.end());
        cases.push_back({"repeat at the ring's edge", v});
    }
    v.clear();
    for (int len = 1; len <= 40; ++len)
        for (int k = 0; k < len; ++k)
            v.push_back(uint8_t(len));
    cases.push_back({"runs of every length around 18", v});
    v.assign(70000, 0xFF);
    cases.push_back({"long run wrapping the ring many times", v});
    return cases;
}

TEST(Lzss, RoundTripsEdgeCases) {
    for (const auto& c : LzssCases()) {
        auto packed = qim::EncodeLzss(c.data);
        auto d = DecodeLzss(packed, c.data.size());
        ASSERT_TRUE(d) << c.label;
        EXPECT_EQ(*d, c.data) << c.label;
    }
}

TEST(Lzss, CompressesRunsAndDoesNotBlowUpNoise) {
    std::vector<uint8_t> zeros(1 << 20, 0);
    EXPECT_LT(qim::EncodeLzss(zeros).size(), zeros.size() / 8);
    auto noise = Pixels(256, 256, 3);
    EXPECT_LE(qim::EncodeLzss(noise).size(), noise.size() + noise.size() / 8 + 1);
}

// --- archives -------------------------------------------------------------------

TEST(QimWriter, EveryFormatRoundTrips) {
    const uint32_t w = 37, h = 23;
    auto src = Pixels(w, h, 11);
    qim::CQimWriter writer;
    for (uint32_t f = 0; f < 8; ++f) {
        std::string err;
        ASSERT_TRUE(writer.AddBgra8("img" + std::to_string(f), w, h, f, src, &err)) << err;
    }
    auto entries = ReadArchive(writer.Bytes());
    ASSERT_EQ(entries.size(), 8u);
    for (uint32_t f = 0; f < 8; ++f) {
        const Entry& e = entries[f];
        EXPECT_EQ(e.name, "img" + std::to_string(f));
        EXPECT_EQ(e.w, w);
        EXPECT_EQ(e.h, h);
        EXPECT_EQ(e.format, f);
        auto back = ToBgra8(e);
        ASSERT_EQ(back.size(), src.size());
        for (size_t i = 0; i < src.size(); ++i) {
            // 4-bit storage rounds to the nearest of 16 levels.
            int tolerance = (f & 3) == 0 ? 8 : 0;
            ASSERT_LE(std::abs(int(back[i]) - int(src[i])), tolerance) << "format " << f << " byte " << i;
        }
    }
}

TEST(QimWriter, RawLayoutsAreStoredExactly) {
    // 0xF00F in layout 0 is opaque blue; layout 2 words pass through untouched.
    qim::CQimWriter writer;
    std::string err;
    std::vector<uint8_t> px = {0x0F, 0xF0};
    ASSERT_TRUE(writer.AddEntry("blue", 1, 1, 0, px, &err)) << err;
    auto entries = ReadArchive(writer.Bytes());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(ToBgra8(entries[0]), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(entries[0].size, 2u);
    EXPECT_EQ(0, std::memcmp(writer.Bytes().data() + 4, "\0\0\0\0", 4));
}

TEST(QimWriter, RejectsEntriesTheReaderCouldNotFind) {
    std::vector<uint8_t> one(4, 0);
    struct Case {
        std::string name;
        uint32_t w, h, format;
        size_t bytes;
    } cases[] = {
        {"", 1, 1, 1, 4},      {"sixteen_chars_xx", 1, 1, 1, 4},
        {"Cloud", 1, 1, 1, 4}, {std::string("a\0b", 3), 1, 1, 1, 4},
        {"fmt", 1, 1, 8, 4},   {"short", 2, 1, 1, 4},
        {"long", 1, 1, 0, 4},  {"empty", 0, 4, 1, 0},
    };
    for (const auto& c : cases) {
        qim::CQimWriter writer;
        std::vector<uint8_t> px(c.bytes, 0);
        std::string err;
        EXPECT_FALSE(writer.AddEntry(c.name, c.w, c.h, c.format, px, &err)) << c.name;
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(writer.Bytes().size(), 8u) << "nothing written for a rejected entry";
    }
    qim::CQimWriter writer;
    std::string err;
    EXPECT_TRUE(writer.AddEntry("fifteen_chars_x", 1, 1, 1, one, &err));
    EXPECT_FALSE(writer.AddEntry("fifteen_chars_x", 1, 1, 1, one, &err)) << "duplicate";
    EXPECT_EQ(writer.EntryCount(), 1u);
}

TEST(QimWriter, SaveWritesTheSameBytesAndLeavesNoTemporary) {
    qim::CQimWriter writer;
    auto src = Pixels(16, 16, 5);
    std::string err;
    ASSERT_TRUE(writer.AddBgra8("tile", 16, 16, 5, src, &err)) << err;
    std::string path = ::testing::TempDir() + "qim_writer_test." + std::to_string(::getpid()) + ".qim";
    ASSERT_TRUE(writer.Save(path, &err)) << err;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(file, writer.Bytes());
    EXPECT_FALSE(std::ifstream(path + ".tmp").good());
    std::remove(path.c_str());
    EXPECT_FALSE(writer.Save("/nonexistent-dir/x.qim", &err));
}

TEST(QimWriter, SameInputSameBytes) {
    auto src = Pixels(64, 64, 9);
    qim::CQimWriter a, b;
    ASSERT_TRUE(a.AddBgra8("x", 64, 64, 5, src, nullptr));
    ASSERT_TRUE(b.AddBgra8("x", 64, 64, 5, src, nullptr));
    EXPECT_EQ(a.Bytes(), b.Bytes());
}

} // namespace
