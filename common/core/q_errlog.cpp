/*
 * Reports coded messages to a stack of handlers while keeping named context parameters. A report
 * looks the code up in a fixed table and saves the parameters as a query-string context. It passes
 * code, severity and text to each handler from the newest down, then restores the parameters from
 * that context. The context stack keeps its bottom entry, and the error flag is set only when
 * handlers exist and none declines.
 */
#include "common/core/q_errlog.h"

#include "common/core/q_string.h"
#include "common/core/q_textutil.h"

namespace q_lib2 {

namespace {

struct message_row {
    int32_t code;
    int32_t severity;
    const char* text;
};

// Searched in order; the null text ends the table.
const message_row message_table[] = {
    {1, 1, "Equation Editor feature not implemented in MathML"},
    {2, 2, "Error reading Equation Editor data"},
    {3, 2, "Error solving variables"},
    {4, 2, "Error initializing variables"},
    {5, 2, "Question field exceeds limit of 4000 characters for Blackboard 5.x and 6.x systems"},
    {6, 2, "Answer field exceeds limit of 2000 characters for Blackboard 5.x and 6.x systems"},
    {7, 2, "Feedback exceeds limit of 1500 characters for Blackboard 5.x and 6.x systems"},
    {8, 2, "Pool name exceeds limit of 245 characters for Blackboard 5.x and 6.x systems"},
    {9, 2, "Pool description exceeds limit of 2000 characters for Blackboard 5.x and 6.x systems"},
    {10, 1,
     "Images are not supported in the answer portion of free response questions for Blackboard 5.x and "
     "6.x"},
    {11, 1,
     "There was an error initializing the WebEQ viewer control.  WebEQ applet sizes are not correct."},
    {12, 0, "DEBUG MESSAGE."},
    {13, 1,
     "YAX cannot process algorithmic math plots.  The question will be exported as a single static "
     "version"},
    {14, 2,
     "An answer holds characters that this format's 8-bit text cannot hold.  The question is handled as "
     "ungradable"},
    {15, 2, "A text holds characters that this format's 8-bit text cannot hold.  Each is written as \"?\""},
    {0, 0, nullptr},
};

}  // namespace

const char* const q_errlog_severity_names[5] = {"unknown", "info", "warning", "serious", "critical"};

// The empty bottom context is what pop_context falls back to once every pushed one is gone.
// Handlers sit at indices 1 to high, so a high of 0 means there are none.
q_errlog::q_errlog() {
    contexts_.append(std::string());
    handlers_.resize(0, 0);
}

bool q_errlog::lookup(int32_t code, std::string& message, int32_t& severity) {
    // The sentinel is tested by its null text before its code, so code 0 is never found. On a
    // miss, message and severity are left as they were.
    for (const message_row* row = message_table; row->text; ++row) {
        if (row->code == code) {
            message = row->text;
            severity = row->severity;
            return true;
        }
    }
    return false;
}

void q_errlog::push_context() {
    std::string saved;
    for (const auto& [name, value] : parameters) {
        // Empty names and values are not saved, so they are gone after the matching pop.
        if (name.empty() || value->empty()) continue;
        if (!saved.empty()) saved += '&';
        saved += escape_query_delimiters(name);
        saved += '=';
        saved += escape_query_delimiters(*value);
    }
    contexts_.append(saved);
}

void q_errlog::pop_context() {
    if (contexts_.count == 0) throw q_x_outofbounds();
    const uint32_t newest = contexts_.high;
    parse_query_string(parameters, contexts_[newest]);
    if (contexts_.count > 1) contexts_.remove_at(newest);
}

void q_errlog::add_handler(q_errlog_handler* handler) {
    handlers_.resize_keep(handlers_.low, handlers_.high + 1u);
    handlers_.last() = handler;
}

void q_errlog::report(int32_t code, int32_t severity) {
    std::string message;
    int32_t table_severity = severity;
    lookup(code, message, table_severity);
    // With severity -1 and a code missing from the table, handlers see -1 and an empty text.
    if (severity != -1) table_severity = severity;
    if (handlers_.high == 0) return;

    // Saved before any handler runs, so parameters a handler changes are undone by the pop below,
    // even when a handler throws.
    push_context();
    // Handlers see one code, severity and text, and may change them for those after them.
    int32_t c = code;
    int32_t s = table_severity;
    bool declined = false;
    try {
        // The unsigned index stops after handler 1; null slots are skipped and count as passing
        // the report on.
        for (uint32_t i = handlers_.high; i >= 1; --i) {
            q_errlog_handler* handler = handlers_[i];
            if (handler && !handler->handle(&c, &s, &message, *this)) {
                declined = true;
                break;
            }
        }
    } catch (...) {
        pop_context();
        throw;
    }
    if (!declined) error_seen_ = 1;
    pop_context();
}

}  // namespace q_lib2
