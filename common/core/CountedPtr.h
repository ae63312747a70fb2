// Shared ownership: every copy shares one object and one count; the last one out deletes it.
#pragma once

#include <cstddef>
#include <cstdint>

template <typename T>
class CountedPtr {
public:
    CountedPtr() : object_(new T()), count_(new int32_t(1)) {}
    // Holds no object: what an accessor gives for something that is not there.
    CountedPtr(std::nullptr_t) : object_(nullptr), count_(new int32_t(1)) {}
    CountedPtr(const CountedPtr& other) : object_(other.object_), count_(other.count_) { ++*count_; }

    CountedPtr& operator=(const CountedPtr& other) {
        if (count_ == other.count_) return *this;
        release();
        object_ = other.object_;
        count_ = other.count_;
        ++*count_;
        return *this;
    }

    ~CountedPtr() { release(); }

    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    T* get() const { return object_; }
    int32_t use_count() const { return *count_; }

private:
    void release() {
        if (--*count_ == 0) {
            delete object_;
            delete count_;
        }
    }

    T* object_;
    int32_t* count_;
};
