// The header tap over a stream handed on in blocks of every size, each
// block read where it lies in one buffer that the next block overwrites,
// as the record reader's is: every member's chain of headers found whole
// at the offset libarchive reads it from, the data of large members
// passed over.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/tar/records/header_tap.h"

namespace kit::tar {
namespace {

struct Written {
    std::string name;
    int64_t size;
    long nanoseconds;
};

struct Seen {
    int64_t chainAt, dataAt;  // where its headers begin and its data
    int64_t size;
    std::string name;
};

// A pax archive of the members, as libarchive writes it.
std::string paxArchive(const std::vector<Written>& members) {
    archive* w = archive_write_new();
    archive_write_set_format_pax_restricted(w);
    archive_write_set_bytes_per_block(w, 0);
    std::vector<char> buffer(8 << 20);
    size_t used = 0;
    EXPECT_EQ(archive_write_open_memory(w, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
    for (const Written& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, m.size);
        archive_entry_set_mtime(e, 1700000000, m.nanoseconds);
        EXPECT_EQ(archive_write_header(w, e), ARCHIVE_OK) << archive_error_string(w);
        std::string data(static_cast<size_t>(m.size), static_cast<char>('a' + m.size % 26));
        EXPECT_EQ(archive_write_data(w, data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
        archive_entry_free(e);
    }
    archive_write_close(w);
    archive_write_free(w);
    return std::string(buffer.data(), used);
}

// Where libarchive finds each member's headers and data.
std::vector<Seen> membersOf(const std::string& tar) {
    std::vector<Seen> seen;
    archive* r = archive_read_new();
    archive_read_support_format_tar(r);
    EXPECT_EQ(archive_read_open_memory(r, tar.data(), tar.size()), ARCHIVE_OK);
    archive_entry* e = nullptr;
    while (archive_read_next_header(r, &e) == ARCHIVE_OK)
        seen.push_back({archive_read_header_position(r), archive_filter_bytes(r, 0), archive_entry_size(e),
                        archive_entry_pathname(e)});
    archive_read_free(r);
    return seen;
}

TEST(HeaderTap, FindsEveryChainWhereverTheBlocksEndAndTheirBufferIsReused) {
    const std::string longName = "long/" + std::string(150, 'n');   // no ustar prefix can take it
    const std::string hugeName = "huge/" + std::string(3000, 'h');  // an extended header of several blocks
    const std::vector<Written> written = {
        {"first", 10, 5},   {longName, 700, 0},   {"plain", 0, 0},           {hugeName, 1, 7},
        {"big", 100000, 9}, {"after.big", 20, 0}, {longName + "2", 5000, 3}, {"last", 513, 1},
    };
    const std::string tar = paxArchive(written);
    const std::vector<Seen> members = membersOf(tar);
    ASSERT_EQ(members.size(), written.size());

    for (size_t blockSize : {size_t{512}, size_t{700}, size_t{3000}, size_t{10240}, size_t{1} << 20}) {
        SCOPED_TRACE("blocks of " + std::to_string(blockSize));
        HeaderTap tap;
        HeaderChain chain;  // one for all, as the reader keeps it
        std::vector<char> buffer(blockSize);
        int64_t fed = 0;
        size_t next = 0;
        while (fed < static_cast<int64_t>(tar.size())) {
            size_t n = std::min(blockSize, tar.size() - static_cast<size_t>(fed));
            tap.release();
            std::memset(buffer.data(), 0x55, buffer.size());
            std::memcpy(buffer.data(), tar.data() + fed, n);
            tap.received(buffer.data(), n);
            fed += static_cast<int64_t>(n);
            // Each chain asked for once it is all there, as libarchive asks
            // once it has read the member's own header.
            while (next < members.size() && members[next].dataAt <= fed) {
                const Seen& m = members[next];
                ASSERT_TRUE(tap.chainAt(m.chainAt, chain)) << m.name.substr(0, 20);
                EXPECT_EQ(m.chainAt + static_cast<int64_t>(chain.length), m.dataAt);
                EXPECT_EQ(chain.dataSize, m.size);
                EXPECT_EQ(chain.type, '0');
                const std::string* path = findRecord(chain.extended, "path");
                EXPECT_EQ(path != nullptr, m.name.size() > 100) << m.name.substr(0, 20);
                if (path) {
                    EXPECT_EQ(*path, m.name);
                    EXPECT_TRUE(chain.hasExtended);
                }
                ++next;
                // Data reaching past the next block is passed over.
                int64_t dataEnd = m.dataAt + (m.size + 511) / 512 * 512;
                if (dataEnd > fed + static_cast<int64_t>(blockSize)) {
                    tap.release();
                    tap.skipped(dataEnd - fed);
                    fed = dataEnd;
                }
            }
        }
        EXPECT_EQ(next, members.size());
        // What lies before the last chain's data is no longer given.
        EXPECT_FALSE(tap.chainAt(members.front().chainAt, chain));
    }
}

}  // namespace
}  // namespace kit::tar
