// Progress interface: long jobs report to a sink they do not own; a null sink means no reports.
#pragma once

#include <cstdint>
#include <string>

namespace q_lib2 {

// The destructor is protected, so a sink cannot be deleted through this interface; the job only
// reports to it.
class q_update {
public:
    virtual void advance(int32_t n) = 0;

protected:
    ~q_update() = default;
};

class q_update2 : public q_update {
public:
    // The fields are public, so a job can also set current or cancel directly, without a
    // notification.
    int32_t total = 0;
    int32_t current = 0;
    int32_t step_value = 0;
    bool cancel = false;
    std::string message;

    // Only advance, step, start, report and notify call on_notify; the setters never do.
    void advance(int32_t n) override {
        current += n;
        on_notify();
    }
    virtual void set_total(int32_t n) { total = n; }
    virtual void set_current(int32_t n) { current = n; }
    virtual void set_message(const std::string& text) { message = text; }
    virtual void set_step(int32_t n) { step_value = n; }
    virtual bool is_cancelled() { return cancel; }
    virtual void clear_cancel() { cancel = false; }
    // start and report go through set_current and set_message, so overrides of those see each
    // value.
    virtual void start(int32_t n) {
        set_current(n);
        on_notify();
    }
    virtual void report(int32_t n, const std::string& text) {
        set_current(n);
        set_message(text);
        on_notify();
    }
    virtual void notify() { on_notify(); }
    virtual void step() {
        current += 1;
        on_notify();
    }
    virtual void on_notify() = 0;

protected:
    ~q_update2() = default;
};

}  // namespace q_lib2
