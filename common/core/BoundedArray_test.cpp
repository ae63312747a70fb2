/*
 * Exercises BoundedArray, an array addressed from a movable lower bound up to an upper bound, and
 * CountedPtr. The tests check the bounds and the exceptions that out-of-range access throws. They
 * check that resize_keep, insert_at and remove_at keep each surviving element at its index and
 * address, and that every element is destroyed exactly once. They also cover deep copies, sorting,
 * and sorted lookup with its insertion position. A seeded random run compares the array with a
 * plain vector model over thousands of operations, and a last test checks CountedPtr's shared
 * count.
 */
#include "common/core/BoundedArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/core/CountedPtr.h"

using namespace q_lib2;

namespace {
// Counts live and destroyed instances in static counters. Copy construction counts as a new
// instance, while the default assignment leaves both counters alone, so alive returns to 0 only if
// every constructed element is destroyed once.
struct Counted {
    static inline int alive = 0;
    static inline int destroyed = 0;
    std::string v;
    Counted() { ++alive; }
    Counted(const Counted& o) : v(o.v) { ++alive; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --alive; ++destroyed; }
};

// Builds an array indexed from low with one element per string; three strings from 1 give bounds 1
// to 3.
BoundedArray<std::string> letters(uint32_t low, std::initializer_list<const char*> vs) {
    BoundedArray<std::string> a;
    a.resize(low, low + static_cast<uint32_t>(vs.size()) - 1u);
    uint32_t i = low;
    for (auto v : vs) a[i++] = v;
    return a;
}
}  // namespace

TEST(BoundedArray, NewArrayAndBounds) {
    BoundedArray<int> a;
    // A new array is empty, with high one below low: here 1 and 0.
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.low, 1u);
    EXPECT_EQ(a.high, 0u);
    // Indexing an array that was never sized throws a different exception from indexing outside
    // bounds that were set.
    EXPECT_THROW(a[1], q_x_arraynotsized);
    EXPECT_THROW(a.last(), q_x_outofbounds);

    a.resize(1, 3);
    EXPECT_NO_THROW(a[1]);
    EXPECT_NO_THROW(a[3]);
    EXPECT_THROW(a[0], q_x_outofbounds);
    EXPECT_THROW(a[4], q_x_outofbounds);

    // A high below low sizes the array empty while keeping the lower bound, so the next insert at
    // high + 1 lands at 5.
    a.resize(5, 4);
    EXPECT_EQ(a.count, 0u);
    a.insert_at(5);
    EXPECT_EQ(a.count, 1u);
    EXPECT_EQ(a.low, 5u);
}

TEST(BoundedArray, AppendStartsAtZero) {
    BoundedArray<std::string> a;
    a.append("x");
    a.append("y");
    // Appending to an array that was never sized fixes the lower bound at 0 rather than the
    // default 1.
    EXPECT_EQ(a.low, 0u);
    EXPECT_EQ(a.high, 1u);
    EXPECT_EQ(a[1], "y");
}

TEST(BoundedArray, ResizeKeepKeepsIndexes) {
    auto a = letters(1, {"a", "b", "c"});
    std::string* b = &a[2];
    // resize_keep moves the bounds without moving elements: index 2 keeps the same string object
    // and the new slot at 0 is default-constructed. Raising low to 2 afterwards drops only index
    // 1.
    a.resize_keep(0, 3);
    EXPECT_EQ(a[0], "");
    EXPECT_EQ(&a[2], b);
    EXPECT_EQ(a[3], "c");
    a.resize_keep(2, 5);
    EXPECT_EQ(a[2], "b");
    EXPECT_EQ(a[3], "c");
    EXPECT_EQ(a[5], "");
}

TEST(BoundedArray, InsertAndRemoveKeepAddressesAndDestroyOnce) {
    Counted::destroyed = 0;
    {
        BoundedArray<Counted> a;
        a.resize(1, 3);
        a[1].v = "a"; a[2].v = "b"; a[3].v = "c";
        Counted* pa = &a[1];
        Counted* pc = &a[3];
        // Inserting at 1 shifts indexes up by one but leaves the objects in place, so pointers
        // taken earlier now answer to indexes one higher, and nothing is destroyed.
        a.insert_at(1);
        EXPECT_EQ(&a[2], pa);
        EXPECT_EQ(&a[4], pc);
        EXPECT_EQ(a[1].v, "");
        EXPECT_EQ(Counted::destroyed, 0);

        a.remove_at(1);
        // After the new empty element at 1 is removed, "b" sits at 2 again; the two removals
        // destroy exactly two objects.
        a.remove_at(2);  // b
        EXPECT_EQ(Counted::destroyed, 2);
        EXPECT_EQ(a.count, 2u);
        EXPECT_EQ(a[1].v, "a");
        EXPECT_EQ(a[2].v, "c");
        // With bounds 1 to 2, removal at 3 is out of range, while insertion is allowed up to high
        // + 1 = 3.
        EXPECT_THROW(a.remove_at(3), q_x_outofbounds);
        EXPECT_THROW(a.insert_at(4), q_x_outofbounds);
        a.insert_at(3);  // high + 1 appends
        EXPECT_EQ(a.count, 3u);
    }
    // Covers the array's destructor: every element still held is destroyed when the array goes out
    // of scope.
    EXPECT_EQ(Counted::alive, 0);
}

TEST(BoundedArray, RemoveOnlyElementAndEmptyFromZero) {
    BoundedArray<int> a;
    a.resize(0, 0);
    a.remove_at(0);
    EXPECT_EQ(a.count, 0u);
    // Removing the only element from bounds 0 to 0 sets high to low - 1, which wraps to 0xFFFFFFFF
    // for an unsigned 0.
    EXPECT_EQ(a.high, 0xFFFFFFFFu);
    a.insert_at(0);
    EXPECT_EQ(a.count, 1u);
}

TEST(BoundedArray, CopyIsDeep) {
    auto a = letters(1, {"a", "b"});
    // Copy construction and assignment copy the strings, and self-assignment keeps the contents.
    BoundedArray<std::string> b(a);
    b[1] = "z";
    EXPECT_EQ(a[1], "a");
    a = a;
    EXPECT_EQ(a[2], "b");
    BoundedArray<std::string> c;
    c = a;
    EXPECT_EQ(c.low, 1u);
    EXPECT_EQ(c[2], "b");
}

TEST(BoundedArray, SortAndFindSorted) {
    auto a = letters(1, {"f", "b", "d", "a", "e", "c", "b"});
    // Sorts the closed index range 1 to 7, duplicates included.
    a.sort(1, 7);
    for (uint32_t i = 1; i < 7; ++i) EXPECT_LE(a[i], a[i + 1]);

    auto s = letters(1, {"b", "d", "f"});
    // Each case gives the key, whether it is present, and the position returned: the match, or
    // else where the key would be inserted. For example, "c" goes before "d" at 2, and "g" goes at
    // high + 1 = 4.
    struct Case { const char* key; bool found; uint32_t pos; } cases[] = {
        {"d", true, 2}, {"c", false, 2}, {"g", false, 4}, {"a", false, 1}, {"b", true, 1}, {"f", true, 3}};
    for (const auto& c : cases) {
        uint32_t pos = 0;
        EXPECT_EQ(s.find_sorted(c.key, pos), c.found) << c.key;
        EXPECT_EQ(pos, c.pos) << c.key;
    }
    BoundedArray<std::string> empty;
    uint32_t pos = 0;
    EXPECT_FALSE(empty.find_sorted("x", pos));
    // On an empty default array the insertion position is the default lower bound 1.
    EXPECT_EQ(pos, 1u);
}

TEST(BoundedArray, SortFromIndexZero) {
    BoundedArray<int> a;
    for (int v : {3, 1, 2, 0}) a.append(v);
    a.sort(0, 3);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(a[i], static_cast<int>(i));
}

TEST(BoundedArray, InsertAndRemoveSeveral) {
    auto a = letters(1, {"a", "b", "c"});
    std::string* c = &a[3];
    // Inserts three empty elements at 2, so "b" moves to 5 and "c" to 6. Indexes 1 to 5 then
    // concatenate to "ab", and the old address of "c" now answers to index 6.
    a.insert_at(2, 3);
    EXPECT_EQ(a.high, 6u);
    EXPECT_EQ(a[1] + a[2] + a[3] + a[4] + a[5], "ab");
    EXPECT_EQ(&a[6], c);
    // Removes indexes 2 to 5, leaving "a" and "c" at 1 and 2.
    a.remove_at(2, 4);
    EXPECT_EQ(a.high, 2u);
    EXPECT_EQ(a[2], "c");
    // Two elements from 2 would reach index 3, past high; insertion beyond high + 1 = 3 also
    // throws.
    EXPECT_THROW(a.remove_at(2, 2), q_x_outofbounds);
    EXPECT_THROW(a.insert_at(4, 2), q_x_outofbounds);
    a.remove_at(1, 2);
    EXPECT_EQ(a.count, 0u);
    // Emptying an array whose low is 1 leaves high at 0, one below low.
    EXPECT_EQ(a.high, 0u);
}

// Random re-boundings, inserts and removals against a plain model: every element keeps its
// value and its address while the slot table grows and shrinks underneath.
TEST(BoundedArray, MatchesModelWhileTableGrowsAndShrinks) {
    Counted::destroyed = 0;
    {
        BoundedArray<Counted> a;
        // model[k] holds the expected value and address of the element at index low + k.
        std::vector<std::pair<std::string, const Counted*>> model;  // index low + k at k
        uint32_t low = 1;
        uint32_t next = 0;
        // A fixed seed makes every run follow the same sequence of operations, so a failure
        // repeats.
        std::srand(7);
        auto check = [&] {
            ASSERT_EQ(a.count, model.size());
            ASSERT_EQ(a.low, low);
            for (uint32_t k = 0; k < model.size(); ++k) {
                ASSERT_EQ(a[low + k].v, model[k].first);
                if (model[k].second) {
                    ASSERT_EQ(&a[low + k], model[k].second);
                }
            }
        };
        for (int step = 0; step < 3000; ++step) {
            const int op = std::rand() % 10;
            const uint32_t n = uint32_t(model.size());
            if (op < 4) {  // insert a few somewhere
                // at ranges over 0 to n, so insertion at high + 1 is included; k is 1 to 3.
                const uint32_t at = std::rand() % (n + 1), k = 1 + std::rand() % 3;
                a.insert_at(low + at, k);
                for (uint32_t j = 0; j < k; ++j) {
                    a[low + at + j].v = std::to_string(++next);
                    model.insert(model.begin() + at + j, {a[low + at + j].v, &a[low + at + j]});
                }
            } else if (op < 6 && n > 0) {  // remove a few
                // k is capped by n - at, so a removal never runs past the last element.
                const uint32_t at = std::rand() % n, k = 1 + std::rand() % std::min<uint32_t>(n - at, 4);
                a.remove_at(low + at, k);
                model.erase(model.begin() + at, model.begin() + at + k);
            } else if (op < 8) {  // append, then maybe pop
                a.resize_keep(low, low + n);
                model.push_back({"", &a[low + n]});
                if (op == 7) {
                    a.resize_keep(low, low + n - 1);
                    model.pop_back();
                }
            } else if (op == 8 && n > 0) {  // move the lower bound up or down by one
                if (std::rand() % 2) {
                    // Raising low by one with high fixed drops the first element; with n of 1 the
                    // bounds become empty.
                    a.resize_keep(low + 1, low + n - 1);
                    model.erase(model.begin());
                    ++low;
                } else if (low > 0) {
                    a.resize_keep(low - 1, low + n - 1);
                    --low;
                    // The front element is recorded after the resize, so the address taken is the
                    // one the array now holds.
                    model.insert(model.begin(), {"", &a[low]});
                }
            } else if (n > 40) {  // cut to a few, so that the table shrinks
                // Cutting to three elements only above 40 lets the table grow large before it
                // shrinks.
                a.resize_keep(low, low + 2);
                model.resize(3);
            }
            check();
        }
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(CountedPtr, DeletesOnceWhenLastCopyGoes) {
    Counted::destroyed = 0;
    {
        CountedPtr<Counted> p;
        p->v = "x";
        {
            CountedPtr<Counted> q(p);
            // Copies share one count: p and q make 2.
            EXPECT_EQ(p.use_count(), 2);
            CountedPtr<Counted> r;
            r = q;
            // Assigning q over r releases r's default object, whose only owner r was, so that
            // object is destroyed.
            EXPECT_EQ(Counted::destroyed, 1);  // r's own default object
            r = p;                              // already shared: no change
            EXPECT_EQ(p.use_count(), 3);
        }
        // Once q and r are gone, p is the only owner, so the shared object survives.
        EXPECT_EQ(Counted::destroyed, 1);
        EXPECT_EQ(p->v, "x");
    }
    // Destroying p frees the shared object: two destructions in all, one per default-constructed
    // object.
    EXPECT_EQ(Counted::destroyed, 2);
    EXPECT_EQ(Counted::alive, 0);
}
