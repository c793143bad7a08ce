// The hash of the module library's tables: SipHash-1-3 as published, under a key of the process's
// own, so that ids and names a file chooses to fill one bucket of the standard hash's tables spread
// over the buckets.

#include "library/KeyedHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "LibraryShapes.h"

namespace {

using testsupport::IdsInOneBucket;
using testsupport::NamesInOneBucket;

// The most keys that one of that many buckets gets from the hash, as a table places them.
template <typename Key, typename Hash>
size_t LargestBucket(const std::vector<Key>& keys, size_t buckets, const Hash& hash) {
    std::vector<size_t> loads(buckets);
    for (const Key& key : keys) {
        ++loads[hash(key) % buckets];
    }
    return *std::max_element(loads.begin(), loads.end());
}

// No more keys than buckets below: under a random key, more than 12 in one bucket has odds below
// one in ten million.
constexpr size_t MOST_IN_ONE_BUCKET = 12;

struct SpreadCase {
    size_t buckets;  // primes, as the standard tables take
    size_t count;
    bool negative;  // ids: the negative ones
};

}  // namespace

// The reference vectors: key 00 01 .. 0f, message 00 01 .. of the length; an empty last word, a
// full one, and one after a whole word.
TEST(KeyedHash, GivesTheReferenceSipHashValues) {
    struct KnownAnswer {
        size_t length;
        uint64_t hash;
    };
    const KnownAnswer answers[] = {{0, 0xabac0158050fc4dcu}, {1, 0xc9f49bf37d57ca93u},
                                   {4, 0xcf75576088d38328u}, {7, 0xd3927d989bb11140u},
                                   {8, 0x369095118d299a8eu}, {9, 0x25a48eb36c063de4u},
                                   {14, 0x605aa111c0f95d34u}};
    const KeyedHash::Key key{0x0706050403020100u, 0x0f0e0d0c0b0a0908u};
    unsigned char message[16];
    for (size_t i = 0; i < sizeof message; ++i) {
        message[i] = static_cast<unsigned char>(i);
    }
    for (const KnownAnswer& answer : answers) {
        SCOPED_TRACE(answer.length);
        EXPECT_EQ(KeyedHash::SipHash(key, message, answer.length), answer.hash);
    }
}

// Ids that the standard hash, an id's own value, puts into one bucket: multiples of the bucket
// count, and negative ids that wrap around to a multiple of it.
TEST(KeyedHash, SpreadsIdsThatFillOneBucketOfTheStandardHash) {
    const SpreadCase cases[] = {{97, 97, false}, {1109, 1000, false}, {2357, 1000, true}, {97, 97, true}};
    for (const SpreadCase& spread : cases) {
        SCOPED_TRACE(std::to_string(spread.count) + (spread.negative ? " negative" : "") + " ids in " +
                     std::to_string(spread.buckets) + " buckets");
        const bool negative = spread.negative;
        const std::vector<int32_t> ids = IdsInOneBucket(spread.count, spread.buckets, negative);
        ASSERT_EQ(ids.size(), spread.count);
        ASSERT_TRUE(
            std::all_of(ids.begin(), ids.end(), [negative](int32_t id) { return (id < 0) == negative; }));
        ASSERT_EQ(LargestBucket(ids, spread.buckets, std::hash<int32_t>()), spread.count);
        EXPECT_LE(LargestBucket(ids, spread.buckets, KeyedHash()), MOST_IN_ONE_BUCKET);
    }
}

// Every byte of an id counts: ids apart only in their upper or only in their lower half spread too.
TEST(KeyedHash, SpreadsIdsApartInAnyOfTheirBytes) {
    constexpr size_t BUCKETS = 1109;
    for (const int shift : {0, 8, 16, 24}) {
        SCOPED_TRACE(shift);
        std::vector<int32_t> ids;
        for (uint32_t apart = 1; apart <= (shift == 24 ? 255u : 1000u); ++apart) {
            ids.push_back(static_cast<int32_t>(apart << shift));
        }
        EXPECT_LE(LargestBucket(ids, BUCKETS, KeyedHash()), MOST_IN_ONE_BUCKET);
    }
}

// Names found by trying one after another until the standard hash puts enough into one bucket.
TEST(KeyedHash, SpreadsNamesThatFillOneBucketOfTheStandardHash) {
    const SpreadCase cases[] = {{97, 97, false}, {1109, 1000, false}};
    for (const SpreadCase& spread : cases) {
        SCOPED_TRACE(std::to_string(spread.count) + " names in " + std::to_string(spread.buckets) +
                     " buckets");
        const std::vector<std::string> names = NamesInOneBucket(spread.count, spread.buckets);
        ASSERT_EQ(LargestBucket(names, spread.buckets, std::hash<std::string>()), spread.count);
        EXPECT_LE(LargestBucket(names, spread.buckets, KeyedHash()), MOST_IN_ONE_BUCKET);
    }
}

// A table finds a key again only if equal keys hash alike, however they were built and by whichever
// hash object.
TEST(KeyedHash, EqualKeysHashAlike) {
    const KeyedHash hash;
    for (const int32_t id :
         {0, 1, -1, 5087, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(hash(id), KeyedHash()(id));
        EXPECT_EQ(hash(id), hash(id));
    }
    std::string built = "Launch";
    built += "Command";
    EXPECT_EQ(hash(built), KeyedHash()(std::string("LaunchCommand")));
    std::string reserved;
    reserved.reserve(100);
    reserved.append(40, 'n');
    EXPECT_EQ(hash(reserved), hash(std::string(40, 'n')));
    EXPECT_EQ(hash(std::string()), KeyedHash()(std::string()));
}
