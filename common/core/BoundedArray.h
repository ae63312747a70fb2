// The system's array: elements numbered low..high, each in its own allocation, every access
// checked. Elements never move in memory; only slot pointers do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "common/core/q_exception.h"

template <typename T>
class BoundedArray {
public:
    T** data = nullptr;
    uint32_t count = 0;
    uint32_t low = 1;
    uint32_t high = 0;

    BoundedArray() = default;

    BoundedArray(const BoundedArray& other) { copy_from(other); }

    BoundedArray& operator=(const BoundedArray& other) {
        if (this == &other) return *this;
        destroy_all();
        copy_from(other);
        return *this;
    }

    ~BoundedArray() { destroy_all(); }

    T& operator[](uint32_t i) {
        check_index(i);
        return *data[i - low];
    }
    const T& operator[](uint32_t i) const {
        check_index(i);
        return *data[i - low];
    }

    T& last() {
        if (count == 0) throw q_lib2::q_x_outofbounds();
        return *data[count - 1];
    }
    const T& last() const {
        if (count == 0) throw q_lib2::q_x_outofbounds();
        return *data[count - 1];
    }

    void resize(uint32_t new_low, uint32_t new_high) {
        destroy_all();
        set_bounds(new_low, new_high);
        if (count == 0) return;
        data = alloc_table(count);
        capacity_ = count;
        std::fill(data, data + count, nullptr);
        fill_slots(0, count);
    }

    // The slot table grows by a factor and is reused while it is large enough, so appending
    // and popping cost a constant amount on average.
    void resize_keep(uint32_t new_low, uint32_t new_high) {
        if (count == 0) {
            resize(new_low, new_high);
            return;
        }
        const uint64_t old_low = low, old_high = uint64_t(low) + count - 1;
        const uint32_t new_count = new_high - new_low + 1u;
        // The old indexes that stay, kept_first..kept_last (none when kept_first > kept_last).
        uint64_t kept_first = 1, kept_last = 0;
        if (new_count != 0) {
            kept_first = std::max<uint64_t>(old_low, new_low);
            kept_last = std::min<uint64_t>(old_high, uint64_t(new_low) + new_count - 1);
        }
        const uint32_t kept = kept_first <= kept_last ? uint32_t(kept_last - kept_first + 1) : 0;
        const uint32_t from = kept ? uint32_t(kept_first - old_low) : 0;
        for (uint32_t s = 0; s < from; ++s) delete data[s];
        for (uint32_t s = from + kept; s < count; ++s) delete data[s];
        set_bounds(new_low, new_high);
        if (count == 0) {
            delete[] data;
            data = nullptr;
            capacity_ = 0;
            return;
        }
        const uint32_t to = kept ? uint32_t(kept_first - new_low) : 0;
        if (count > capacity_ || (capacity_ > 16 && count < capacity_ / 4)) {
            const uint32_t wanted = count > capacity_ ? grown_capacity(count) : count * 2;
            T** table = nullptr;
            try {
                table = alloc_table(wanted);
            } catch (...) {
                // Keep the array safe to destroy: drop the old elements.
                for (uint32_t s = from; s < from + kept; ++s) delete data[s];
                delete[] data;
                data = nullptr;
                count = 0;
                capacity_ = 0;
                throw;
            }
            std::copy(data + from, data + from + kept, table + to);
            delete[] data;
            data = table;
            capacity_ = wanted;
        } else if (to != from) {
            std::memmove(static_cast<void*>(data + to), data + from, sizeof(T*) * kept);
        }
        std::fill(data, data + to, nullptr);
        std::fill(data + to + kept, data + count, nullptr);
        fill_slots(0, to);
        fill_slots(to + kept, count);
    }

    void insert_at(uint32_t i) { insert_at(i, 1); }

    // n new default elements from index i on; the elements from i move up by n.
    void insert_at(uint32_t i, uint32_t n) {
        if (i < low || i > high + 1u) throw q_lib2::q_x_outofbounds();
        if (n == 0) return;
        if (uint64_t(count) + n > UINT32_MAX) throw q_lib2::q_x_outofmemory();
        resize_keep(low, high + n);
        const uint32_t pos = i - low;
        std::rotate(data + pos, data + count - n, data + count);
    }

    void remove_at(uint32_t i) { remove_at(i, 1); }

    // Destroys the n elements from index i on; the later elements move down by n.
    void remove_at(uint32_t i, uint32_t n) {
        if (count == 0 || i < low || i > high || n > count - (i - low)) throw q_lib2::q_x_outofbounds();
        if (n == 0) return;
        const uint32_t pos = i - low;
        std::rotate(data + pos, data + pos + n, data + count);
        resize_keep(low, high - n);
    }

    // Callers build these two from the operations above; they are here once for all of them.
    T& append(const T& value) {
        if (count == 0)
            resize(0, 0);
        else
            resize_keep(low, high + 1u);
        last() = value;
        return last();
    }

    void sort(uint32_t first, uint32_t last_index) {
        if (count == 0) return;
        sort_range(first, last_index);
    }

    bool find_sorted(const T& key, uint32_t& position) const {
        position = high + 1u;
        if (count == 0) return false;
        if (*data[count - 1] < key) return false;
        uint32_t lo = low, hi = high;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (*data[mid - low] < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        position = hi;
        const T& found = *data[hi - low];
        return !(found < key) && !(key < found);
    }

private:
    bool in_bounds(uint32_t i) const { return i >= low && i <= high; }

    void check_index(uint32_t i) const {
        if (count == 0) throw q_lib2::q_x_arraynotsized();
        if (!in_bounds(i)) throw q_lib2::q_x_outofbounds();
    }

    void set_bounds(uint32_t new_low, uint32_t new_high) {
        low = new_low;
        high = new_high;
        count = new_high - new_low + 1u;
    }

    static uint32_t grown_capacity(uint32_t needed) {
        const uint64_t doubled = uint64_t(needed) * 2;
        return uint32_t(std::max<uint64_t>(std::min<uint64_t>(doubled, UINT32_MAX), 4));
    }

    static T** alloc_table(uint32_t n) {
        T** t = new (std::nothrow) T*[n];
        if (!t) throw q_lib2::q_x_outofmemory();
        return t;
    }

    static T* new_element() {
        T* e = new (std::nothrow) T();
        if (!e) throw q_lib2::q_x_outofmemory();
        return e;
    }

    // Puts a new default element into each slot of first..last-1. Every empty slot of the
    // table is null before, so that a failure can free what is there.
    void fill_slots(uint32_t first, uint32_t last) {
        for (uint32_t s = first; s < last; ++s) {
            try {
                data[s] = new_element();
            } catch (...) {
                // Leave the array empty and consistent so it can still be destroyed.
                free_slots(data, count);
                data = nullptr;
                count = 0;
                capacity_ = 0;
                throw;
            }
        }
    }

    static void free_slots(T** table, uint32_t n) {
        for (uint32_t s = 0; s < n; ++s) delete table[s];
        delete[] table;
    }

    void destroy_all() {
        if (data) free_slots(data, count);
        data = nullptr;
        count = 0;
        capacity_ = 0;
    }

    void copy_from(const BoundedArray& other) {
        low = other.low;
        high = other.high;
        count = other.count;
        data = nullptr;
        if (count == 0) return;
        data = alloc_table(count);
        capacity_ = count;
        std::fill(data, data + count, nullptr);
        fill_slots(0, count);
        for (uint32_t s = 0; s < count; ++s) *data[s] = *other.data[s];
    }

    uint32_t capacity_ = 0;  // slots in the table; count of them are in use

    void swap_slots(uint32_t a, uint32_t b) { std::swap(data[a - low], data[b - low]); }
    const T& at(uint32_t i) const { return *data[i - low]; }

    void sort_range(uint32_t first, uint32_t last_index) {
        if (first >= last_index) return;
        if (at(last_index) < at(first)) swap_slots(first, last_index);
        const T* pivot = data[first - low];
        uint32_t i = first, j = last_index;
        for (;;) {
            do { ++i; } while (i <= last_index && at(i) < *pivot);
            do { --j; } while (j > first && *pivot < at(j));
            if (i > j) break;
            swap_slots(i, j);
        }
        swap_slots(first, j);
        if (j > low && j > first) sort_range(first, j - 1);
        if (j < high) sort_range(j + 1, last_index);
    }
};
