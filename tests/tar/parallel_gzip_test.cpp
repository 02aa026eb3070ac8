// The parallel gzip stream read back by gzip itself: empty, within one
// block, exactly one block and one byte more, many blocks of text and of
// bytes that do not compress, written in pieces that do not fall on the
// blocks; and a sink that fails stops it.
#include "kit/tar/records/parallel_gzip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/program.h"

namespace {

using kit::tar::ParallelGzip;

std::string text(size_t n) {
    static const char* words[] = {"tape ", "record ", "archive ", "member ", "block ", "volume\n"};
    std::string out;
    for (size_t i = 0; out.size() < n; ++i) out += words[(i * 7 + i / 5) % 6];
    out.resize(n);
    return out;
}

std::string noise(size_t n) {
    std::string out(n, '\0');
    uint64_t s = 0x9E3779B97F4A7C15ull;
    for (char& c : out) {
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        c = static_cast<char>(s);
    }
    return out;
}

// What gzip -t says and gzip -dc gives back of stream.
testsupport::Finished gunzip(const std::string& stream, bool test) {
    char pattern[] = "/tmp/kovranex-gz-XXXXXX";
    int fd = mkstemp(pattern);
    EXPECT_GE(fd, 0);
    close(fd);
    std::ofstream(pattern, std::ios::binary) << stream;
    testsupport::Command command;
    command.program = "/bin/gzip";
    command.args = {test ? "-t" : "-dc"};
    command.in = testsupport::Stream::readFrom(pattern);
    command.env = {{"PATH", "/usr/bin:/bin"}};
    testsupport::Finished done = testsupport::run(command);
    unlink(pattern);
    return done;
}

TEST(ParallelGzip, GzipReadsBackWhatWasWritten) {
    const size_t block = ParallelGzip::kBlock;
    const struct {
        const char* what;
        std::string data;
    } cases[] = {
        {"nothing", ""},
        {"a little", text(1000)},
        {"one block", text(block)},
        {"one block and a byte", text(block + 1)},
        {"many blocks of text", text(9 * block + 12345)},
        {"bytes that do not compress", noise(3 * block + 7)},
        {"text after noise", noise(block / 2) + text(2 * block)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string stream;
        ParallelGzip gzip(
            [&](const uint8_t* d, size_t n) {
                stream.append(reinterpret_cast<const char*>(d), n);
                return true;
            },
            4);
        for (size_t at = 0; at < c.data.size();) {
            size_t piece = std::min<size_t>(c.data.size() - at, 10240 + at % 777);
            ASSERT_TRUE(gzip.write(c.data.data() + at, piece));
            at += piece;
        }
        ASSERT_TRUE(gzip.finish());
        EXPECT_EQ(gunzip(stream, true).status(), 0);
        testsupport::Finished back = gunzip(stream, false);
        EXPECT_EQ(back.status(), 0) << back.err;
        EXPECT_TRUE(back.out == c.data) << back.out.size() << " bytes back of " << c.data.size();
    }
}

TEST(ParallelGzip, ASinkThatFailsStopsTheStream) {
    int calls = 0;
    ParallelGzip gzip([&](const uint8_t*, size_t) { return ++calls < 3; }, 2);
    std::string data = noise(8 * ParallelGzip::kBlock);
    bool ok = true;
    for (size_t at = 0; ok && at < data.size(); at += 4096) ok = gzip.write(data.data() + at, 4096);
    EXPECT_FALSE(ok && gzip.finish());
    EXPECT_EQ(calls, 3);  // nothing handed on after the failure
    EXPECT_FALSE(gzip.write("x", 1));
}

}  // namespace
