// The system's array: elements numbered low..high, each in its own allocation, every access
// checked. Elements never move in memory; only slot pointers do.
#pragma once

#include <cstdint>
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
        for (uint32_t s = 0; s < count; ++s) data[s] = nullptr;
        fill_empty_slots();
    }

    void resize_keep(uint32_t new_low, uint32_t new_high) {
        if (count == 0) {
            resize(new_low, new_high);
            return;
        }
        T** old = data;
        const uint32_t old_low = low;
        const uint32_t old_count = count;
        data = nullptr;
        set_bounds(new_low, new_high);
        if (count != 0) {
            try {
                data = alloc_table(count);
            } catch (...) {
                // Keep the array safe to destroy: drop the old elements.
                free_slots(old, old_count);
                count = 0;
                throw;
            }
            for (uint32_t s = 0; s < count; ++s) data[s] = nullptr;
        }
        for (uint32_t k = 0; k < old_count; ++k) {
            const uint32_t i = old_low + k;
            if (count != 0 && in_bounds(i))
                data[i - low] = old[k];
            else
                delete old[k];
        }
        delete[] old;
        fill_empty_slots();
    }

    void insert_at(uint32_t i) {
        if (i < low || i > high + 1u) throw q_lib2::q_x_outofbounds();
        resize_keep(low, high + 1u);
        const uint32_t pos = i - low;
        T* added = data[count - 1];
        for (uint32_t s = count - 1; s > pos; --s) data[s] = data[s - 1];
        data[pos] = added;
    }

    void remove_at(uint32_t i) {
        if (count == 0 || i < low || i > high) throw q_lib2::q_x_outofbounds();
        const uint32_t pos = i - low;
        T* taken = data[pos];
        for (uint32_t s = pos; s + 1 < count; ++s) data[s] = data[s + 1];
        data[count - 1] = taken;
        resize_keep(low, high - 1u);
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

    void fill_empty_slots() {
        for (uint32_t s = 0; s < count; ++s) {
            if (data[s]) continue;
            try {
                data[s] = new_element();
            } catch (...) {
                // Leave the array empty and consistent so it can still be destroyed.
                free_slots(data, count);
                data = nullptr;
                count = 0;
                throw;
            }
        }
    }

    static void free_slots(T** table, uint32_t n) {
        for (uint32_t s = 0; s < n; ++s) delete table[s];
        delete[] table;
    }

    void destroy_all() {
        if (count != 0 && data) free_slots(data, count);
        data = nullptr;
        count = 0;
    }

    void copy_from(const BoundedArray& other) {
        low = other.low;
        high = other.high;
        count = other.count;
        data = nullptr;
        if (count == 0) return;
        data = alloc_table(count);
        for (uint32_t s = 0; s < count; ++s) data[s] = nullptr;
        fill_empty_slots();
        for (uint32_t s = 0; s < count; ++s) *data[s] = *other.data[s];
    }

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
