// The index of tape files: what writes keep of it is what the image says;
// moves planned on it end where a plain walk over the image's items ends;
// a saved index is believed only when it is whole and consistent, and a
// wrong one is found out where a move lands.
#include <gtest/gtest.h>

#include <random>

#include "kit/media/tape_index.h"
#include "kit/media/virtual_tape.h"
#include "tests/doubles/memory_image_store.h"
#include "tests/kit/kit_fixture.h"

using kit::media::TapeCondition;
using namespace kittest;

namespace {

// The image is scanned from its first byte by a store and reader that live only for this call.
// EXPECT is used because ASSERT needs a void function. A damaged image must still give 0 here: the
// damage is reported in the index, not by the return value.
kit::media::TapeIndex indexOf(const Bytes& bytes) {
    kittest::MemoryImageStore store(bytes);
    kit::media::ImageReader reader(store);
    kit::media::TapeIndex index;
    EXPECT_EQ(kit::media::buildIndex(reader, index), 0);
    return index;
}

// One shape and how many tape files filesRecorded() must give for it.
struct Counted {
    const char* shape;  // "R" a record, "M" a mark, "G" a gap
    long files;
};

// Each R takes 16 bytes in the image (8 of data between two 4-byte lengths); M and G take 4 each.
// A letter other than these three adds nothing.
Bytes imageOf(const std::string& shape) {
    Bytes b;
    for (char c : shape) {
        if (c == 'R') record(b, 8);
        if (c == 'M') mark(b);
        if (c == 'G') word(b, 0xFFFFFFFE);
    }
    return b;
}

TEST(TapeIndex, CountsTapeFilesAsAPersonDoes) {
    // A mark closes the tape file before it, even an empty one, so "M" is 1. A second mark with
    // nothing behind it adds none, so "RMM" stays 1, but in "RMMR" the empty file between the
    // marks counts and gives 3. A gap after the last mark is enough to open another file, as "RMG"
    // shows.
    const Counted cases[] = {
        {"", 0}, {"R", 1}, {"RM", 1}, {"RMM", 1}, {"M", 1}, {"MM", 1}, {"RMMR", 3}, {"RMRM", 2}, {"RMG", 2},
    };
    for (const Counted& c : cases) EXPECT_EQ(indexOf(imageOf(c.shape)).filesRecorded(), c.files) << c.shape;
}

TEST(TapeIndex, KnowsWhichTapeFilesAreEven) {
    Bytes b;
    record(b, 10);
    record(b, 10);
    mark(b);
    record(b, 10);
    record(b, 11);
    mark(b);
    record(b, 10);
    word(b, 0xFFFFFFFE);
    record(b, 10);
    word(b, 0xFFFFFFFF);  // end of medium: the rest is no longer the tape
    record(b, 3);
    kit::media::TapeIndex ix = indexOf(b);
    ASSERT_EQ(ix.files.size(), 3u);
    // The fields are start, end before the mark, records, and the size they share, or 0 if the
    // file is not even. A 10-byte record takes 4 + 10 + 4 = 18 bytes, so two end at 36 and the
    // mark at 40.
    EXPECT_EQ(ix.files[0], (kit::media::IndexedFile{0, 36, 2, 10}));
    // 11 bytes of data are padded to 12, so that record takes 20 bytes: 40 + 18 + 20 = 78. Mixed
    // sizes give 0.
    EXPECT_EQ(ix.files[1], (kit::media::IndexedFile{40, 78, 2, 0}));
    // Both records hold 10 bytes, yet the gap between them moves the second by 4, so its place
    // can't be had by multiplying and the file is not even. 82 + 18 + 4 + 18 = 122.
    EXPECT_EQ(ix.files[2], (kit::media::IndexedFile{82, 122, 2, 0}));
    EXPECT_EQ(ix.endOfData, 122u);
    // An end of medium stops the index as damage would, but it is a proper end and must not be
    // reported as damage.
    EXPECT_EQ(ix.damage, "");
}

TEST(TapeIndex, SavedFormRoundTripsAndOnlyAConsistentOneIsBelieved) {
    Bytes b;
    record(b, 10);
    mark(b);
    record(b, 7);
    word(b, 0x01000000);  // damage at 38
    kit::media::TapeIndex ix = indexOf(b);
    EXPECT_NE(ix.damage, "");
    // The first number is the image's size, 42 here, which the saved text carries as "image 42".
    // The others differ from one another so that fields swapped in saving or parsing would show.
    kit::media::ImageIdentity id{b.size(), 1, 2, 3, 4};
    std::string text = kit::media::formatIndex(ix, id);
    kit::media::TapeIndex back;
    kit::media::ImageIdentity backId;
    std::string why;
    ASSERT_TRUE(kit::media::parseIndex(text, back, backId, why)) << why << "\n" << text;
    EXPECT_EQ(back, ix);
    EXPECT_EQ(backId, id);

    // Changes the first match only. If the text to change is gone because the format moved on, the
    // expectation names it and replace() throws at npos, so an unaltered text can't pass for a
    // broken one.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    // The numbers come from the image above: record 0 to 18, mark to 22, record to 38, damage word
    // to 42. A record of 11 would end at 20, not 18, and nine records need at least 72 bytes of
    // lengths alone where only 16 are there.
    const std::string broken[] = {
        "",
        text.substr(0, text.size() - 1),     // the last line cut
        replaced("files 2", "files 3"),      // a file missing
        replaced("0 18 1 10", "0 18 1 11"),  // even, but not by its numbers
        replaced("22 38 1 7", "23 38 1 7"),  // not after the mark before it
        replaced("22 38 1 7", "22 38 9 0"),  // more records than fit
        replaced("end-of-data 38", "end-of-data 37"),
        replaced("image 42 ", "image 30 "),  // ends before its end of data
        replaced("kovranex-tape-index 1", "kovranex-tape-index 2"),
        text + "22 38 1 7\n",
    };
    for (const std::string& t : broken) EXPECT_FALSE(kit::media::parseIndex(t, back, backId, why)) << t;
}

// The tape as a list of items, moved over one by one: what the contract
// says each move does, with no index.
struct Walk {
    struct Item {
        char kind;  // 'R', 'M', 'G'
        uint64_t start, end;
        uint32_t length;
    };
    std::vector<Item> items;
    // Index of the next item forward, from 0 to items.size(); the tape stands between items[at -
    // 1] and items[at].
    size_t at = 0;
    // The marks behind the position, and the records between the last of them and the position.
    // Every move must keep both in step with at.
    long file = 0, block = 0;

    explicit Walk(const Bytes& bytes) {
        kittest::MemoryImageStore store(bytes);
        kit::media::ImageReader reader(store);
        for (uint64_t offset = 0;;) {
            kit::media::simh::Item item = kit::media::simh::readForward(reader, offset);
            char kind = item.kind == kit::media::simh::ItemKind::Record ? 'R'
                        : item.kind == kit::media::simh::ItemKind::Mark ? 'M'
                        : item.kind == kit::media::simh::ItemKind::Gap  ? 'G'
                                                                        : 0;
            // Whatever is not a record, mark or gap ends the tape for the walk: the end of the
            // image, an end of medium or damage.
            if (!kind) break;
            items.push_back({kind, item.start, item.end, item.length});
            offset = item.end;
        }
    }
    // Counts the records of tape file f, numbered from 0, up to its closing mark or the end of the
    // items. With "RRMR", file 0 gives 2 and file 1 gives 1.
    long recordsIn(long f) const {
        long marks = 0, records = 0;
        for (const Item& i : items) {
            if (i.kind == 'M' && marks++ == f) break;
            if (i.kind == 'R' && marks == f) ++records;
        }
        return records;
    }
    // The item the tape stands before, gaps passed: what the position means.
    uint64_t where() const {
        size_t k = at;
        while (k < items.size() && items[k].kind == 'G') ++k;
        return k < items.size() ? items[k].start : (items.empty() ? 0 : items.back().end);
    }
    // Moves over up to n records, backwards if n is negative, and stops early at a mark or either
    // end. A mark met is crossed but not counted in done: on "RRMR" from the end, records(-2)
    // passes one record, then the mark, and gives TapeMark with done 1, file 0, block 2.
    kit::media::TapeResult records(long n) {
        long done = 0;
        for (; n > 0 && done < n; ++done) {
            while (at < items.size() && items[at].kind == 'G') ++at;
            if (at == items.size()) return kit::media::TapeResult::fail(TapeCondition::EndOfData, "", done);
            if (items[at++].kind == 'M') {
                ++file;
                block = 0;
                return kit::media::TapeResult::fail(TapeCondition::TapeMark, "", done);
            }
            ++block;
        }
        for (; n < 0 && done < -n; ++done) {
            while (at > 0 && items[at - 1].kind == 'G') --at;
            if (at == 0) {
                file = block = 0;
                return kit::media::TapeResult::fail(TapeCondition::BeginOfTape, "", done);
            }
            // Going back leaves at on the mark itself, so the tape stands behind all the records
            // of the file that mark closes; hence the block is that file's full count.
            if (items[--at].kind == 'M') {
                --file;
                block = recordsIn(file);
                return kit::media::TapeResult::fail(TapeCondition::TapeMark, "", done);
            }
            --block;
        }
        return {TapeCondition::None, "", done};
    }
    // Moves over n marks; records and gaps on the way are not counted. Forward ends just after a
    // mark at block 0, backward just before one. At either end of the tape done tells how many
    // marks were crossed.
    kit::media::TapeResult files(long n) {
        long done = 0;
        while (n > 0 && done < n) {
            if (at == items.size()) {
                // Records passed here are not counted one by one, so the block has to be worked
                // out anew at the end of data.
                block = recordsIn(file);
                return kit::media::TapeResult::fail(TapeCondition::EndOfData, "", done);
            }
            if (items[at++].kind == 'M') {
                ++done;
                ++file;
                block = 0;
            }
        }
        while (n < 0 && done < -n) {
            if (at == 0) {
                file = block = 0;
                return kit::media::TapeResult::fail(TapeCondition::BeginOfTape, "", done);
            }
            if (items[--at].kind == 'M') {
                ++done;
                --file;
                block = recordsIn(file);
            }
        }
        return {TapeCondition::None, "", done};
    }
    void end() {
        at = items.size();
        file = 0;
        for (const Item& i : items) file += i.kind == 'M';
        block = recordsIn(file);
    }
};

// A tape of a few tape files, some even, some of mixed sizes with gaps.
Bytes randomImage(std::mt19937& random) {
    Bytes b;
    int files = 1 + static_cast<int>(random() % 5);
    for (int f = 0; f < files; ++f) {
        bool even = random() % 2 == 0;
        int records = static_cast<int>(random() % 7);
        uint32_t size = 1 + random() % 40;
        for (int r = 0; r < records; ++r) {
            if (!even && random() % 4 == 0) word(b, 0xFFFFFFFE);
            record(b, even ? size : 1 + random() % 40);
        }
        if (f + 1 < files || random() % 2 == 0) mark(b);
    }
    if (random() % 3 == 0) word(b, 0xFFFFFFFF);
    return b;
}

TEST(TapeIndex, MovesPlannedOnItEndWhereAWalkEnds) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        Bytes bytes = randomImage(random);
        Walk walk(bytes);
        // Tape and walk start from the same bytes and get the same moves; neither is reset between
        // steps, so a wrong position in one step carries over into the next.
        kit::media::VirtualTape tape(std::make_unique<kittest::MemoryImageStore>(bytes), kit::media::DriveState{},
                                     "memory");
        for (int step = 0; step < 40; ++step) {
            int what = static_cast<int>(random() % 5);
            // From -4 to 4. Zero is included: it must move nothing and succeed.
            long n = static_cast<long>(random() % 9) - 4;
            kit::media::TapeResult got, expected;
            std::string op;
            if (what == 0) {
                op = "files " + std::to_string(n);
                got = tape.spaceFiles(n);
                expected = walk.files(n);
            } else if (what <= 2) {
                op = "records " + std::to_string(n);
                got = tape.spaceRecords(n);
                expected = walk.records(n);
            } else if (what == 3) {
                op = "end";
                got = tape.toEndOfData();
                walk.end();
            } else {
                op = "read";
                std::vector<uint8_t> data;
                // The buffer of 64 holds the largest record, 40 bytes, so no read falls short for
                // lack of room.
                got = readInto(tape, data, 64);
                expected = walk.records(1);
                // A read moves as records(1) does, but its done is not a count of records to
                // compare, so both sides are set to 0. A failed records(1) has 0 already.
                if (expected.condition == TapeCondition::None) expected.done = 0;
                got.done = 0;
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step) + ": " + op + " on " +
                         imageShape(bytes));
            ASSERT_EQ(got.condition, expected.condition) << got.detail;
            ASSERT_EQ(got.done, expected.done);
            kit::media::TapePosition p;
            ASSERT_TRUE(tape.tell(p).ok());
            ASSERT_EQ(p.file, walk.file);
            ASSERT_EQ(p.block, walk.block);
            // The same place, but for gaps the walk may not have passed yet.
            kittest::MemoryImageStore store(bytes);
            kit::media::ImageReader reader(store);
            // The locator is taken as a byte offset in the image, which lets it be checked against
            // the items directly.
            uint64_t offset = static_cast<uint64_t>(p.locator);
            for (kit::media::simh::Item i = kit::media::simh::readForward(reader, offset);
                 i.kind == kit::media::simh::ItemKind::Gap; i = kit::media::simh::readForward(reader, offset))
                offset = i.end;
            ASSERT_EQ(offset, walk.where());
        }
    }
}

TEST(TapeIndex, WhatWritesKeepOfItIsWhatTheImageSays) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        auto owned = std::make_unique<kittest::MemoryImageStore>(randomImage(random));
        // The tape takes ownership below; this pointer stays good as long as the tape lives and
        // shows the image after each write.
        kittest::MemoryImageStore* store = owned.get();
        kit::media::VirtualTape tape(std::move(owned), kit::media::DriveState{}, "memory");
        for (int step = 0; step < 30; ++step) {
            // Moves lean backwards, -3 to 1 records or -2 to 0 files, so that many writes land
            // amid older data. Their results are ignored, as running into an end of the tape is
            // fine here.
            int what = static_cast<int>(random() % 7);
            if (what == 0)
                tape.writeMark();
            else if (what <= 2) {
                // Sizes 1, 9 or 17, so neighbouring records are sometimes equal and sometimes not.
                std::vector<uint8_t> data(1 + random() % 3 * 8, 5);
                tape.writeRecord(data.data(), data.size());
            } else if (what == 3)
                tape.erase();
            else if (what == 4)
                tape.spaceRecords(static_cast<long>(random() % 5) - 3);
            else if (what == 5)
                tape.spaceFiles(static_cast<long>(random() % 3) - 2);
            else
                tape.rewind();
            // Where a cut leaves a tape file even that was not, the index
            // kept does not know it, and walks: never the other way round.
            kit::media::TapeIndex kept = *tape.index(), built = indexOf(store->bytes());
            // If the kept index claims a size the image does not bear out, nothing is levelled and
            // the comparison below fails.
            for (size_t f = 0; f < kept.files.size() && f < built.files.size(); ++f)
                if (kept.files[f].recordSize == 0) built.files[f].recordSize = 0;
            // Both are formatted with the same empty identity, so only the indexes can differ, and
            // a failure prints them as readable text.
            ASSERT_EQ(kit::media::formatIndex(kept, {}), kit::media::formatIndex(built, {}))
                << "seed " << seed << ", step " << step << " (" << what << "): " << imageShape(store->bytes());
        }
    }
}

TEST(TapeIndex, AWrongIndexIsFoundOutWhereAMoveLandsAndMadeAgain) {
    // An image written over in place, to the same size: the index saved
    // for it before no longer holds.
    Bytes before, after;
    record(before, 10);
    mark(before);
    record(before, 20);
    record(before, 20);
    mark(before);
    record(before, 30);
    record(after, 20);
    record(after, 20);
    mark(after);
    record(after, 10);
    mark(after);
    record(after, 30);
    // Both images are 120 bytes, so the size can't give the old index away. It puts the first mark
    // at 18 to 22, which in the new image is inside the first record (0 to 28); the real mark is
    // at 56 to 60.
    ASSERT_EQ(before.size(), after.size());
    kit::media::VirtualTape tape(std::make_unique<kittest::MemoryImageStore>(after), kit::media::DriveState{}, "memory",
                                 std::nullopt, {}, indexOf(before));
    kit::media::TapeResult r = tape.spaceFiles(1);
    ASSERT_TRUE(r.ok()) << r.detail;
    kit::media::TapePosition p;
    ASSERT_TRUE(tape.tell(p).ok());
    // File 1, block 0, offset 60: just past the real first mark. Trusting the old index would have
    // given 22.
    EXPECT_EQ(p, (kit::media::TapePosition{1, 0, 60}));
    // The whole index must have been replaced, not only the entry the move used.
    EXPECT_EQ(*tape.index(), indexOf(after));
}

}  // namespace
