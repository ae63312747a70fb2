// Error reporter of long portable jobs: reports by message code, with named context
// parameters that jobs save and restore around each piece of work.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/core/BoundedArray.h"
#include "common/core/CountedPtr.h"

namespace q_lib2 {

class q_errlog;

// Receives the reports of a log. Returning false stops the report from reaching the
// handlers below this one.
class q_errlog_handler {
public:
    virtual bool handle(int32_t* code, int32_t* severity, std::string* message, q_errlog& log) = 0;

protected:
    ~q_errlog_handler() = default;
};

// Severity names, indexed by severity 0 to 4.
extern const char* const q_errlog_severity_names[5];

class q_errlog {
public:
    q_errlog();

    // Saves the current parameters (non-empty names and values only) as the newest context.
    void push_context();
    // Replaces the parameters by the newest saved context and drops it, keeping the bottom one.
    void pop_context();
    // Reports one message; severity -1 takes the message table's severity.
    void report(int32_t code, int32_t severity);

    // Handlers are called from the most recently added one down; the log does not own them.
    void add_handler(q_errlog_handler* handler);
    bool error_seen() const { return error_seen_ != 0; }

    // Looks a code up in the message table; false when the table lacks it.
    static bool lookup(int32_t code, std::string& message, int32_t& severity);

    // Context parameters; callers set and read entries directly.
    std::map<std::string, CountedPtr<std::string>> parameters;

private:
    BoundedArray<std::string> contexts_;
    BoundedArray<q_errlog_handler*> handlers_;
    uint8_t error_seen_ = 0;
};

}  // namespace q_lib2
