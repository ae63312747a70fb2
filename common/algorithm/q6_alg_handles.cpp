/*
 * Keeps a process-wide map from integer handles to algorithm contexts. Each entry point here first
 * looks up its handle and does nothing, or returns an empty value, when the handle is absent.
 * Handle 1 is a default context made on its first lookup, while context_create hands out handles
 * from 2 upward and can link the new context to a parent's. Failures while defining or evaluating
 * go to the error log and are then rethrown. The first create initialises the XML platform, and
 * the first create or handle-1 lookup seeds the random generator.
 */
#include "common/algorithm/q6_alg_handles.h"

#include <climits>
#include <map>

#include "common/algorithm/q6_alg_numeric.h"
#include "common/algorithm/q_x_algorithm.h"
#include "common/core/XMLPlatform.h"
#include "common/core/q_errlog.h"
#include "common/core/q_string.h"

namespace q6_alg {

namespace {

std::map<int, context_entry>& context_table() {
    static std::map<int, context_entry> table;
    return table;
}

int last_handle = 1;
bool xml_initialised = false;
bool random_seeded = false;

void seed_once() {
    if (random_seeded) return;
    random_seeded = true;
    seed_random();
}

// Reports a failure of the named code to the log, leaving the log's own parameters as they were.
void report(q_lib2::q_errlog* log, int code, const std::map<std::string, std::string>& params) {
    if (!log) return;
    log->push_context();
    for (const auto& p : params) {
        CountedPtr<std::string> value;
        *value = p.second;
        log->parameters[p.first] = value;
    }
    log->report(code, -1);
    log->pop_context();
}

}  // namespace

bool context_find(int handle, context_entry& out) {
    // Handles below 1 are never found. A missing handle 1 is inserted by table[1] as a default
    // entry, so that lookup always succeeds; any other missing handle fails.
    if (handle < 1) return false;
    auto& table = context_table();
    auto it = table.find(handle);
    if (it != table.end()) {
        out = it->second;
        return true;
    }
    if (handle != 1) return false;
    out = table[1];
    seed_once();
    return true;
}

int context_create(int parent, const std::string& algdef, q_lib2::q_errlog* log,
                   const std::string& saved) {
    if (!xml_initialised) {
        XMLPlatformInit();
        xml_initialised = true;
    }
    context_entry found;
    do {
        // Skips handles still in use and wraps from INT_MAX - 1 back to 2. Because handle 1 is
        // always found, a new context never gets it.
        last_handle = last_handle >= INT_MAX - 1 ? 2 : last_handle + 1;
    } while (context_find(last_handle, found));
    auto& table = context_table();
    const int handle = last_handle;
    context_entry entry = table[handle];
    // map::operator[] inserts an entry for a parent handle that is not yet in the table. A context
    // is never made its own parent.
    if (parent > 0) {
        context_entry p = table[parent];
        if (p.get() != entry.get()) {
            entry->set_parent(p.get());
            entry->parent_share.push_back(p);
        }
    }
    seed_once();
    if (!algdef.empty()) {
        try {
            entry->define(algdef, saved);
        } catch (const q_x_algorithm& x) {
            // A failed definition is logged as code 4, and its handle is released before the
            // exception goes on, so no half-defined context stays in the table.
            report(log, 4, {{"ext_msg", x.message}});
            context_release(handle);
            throw;
        } catch (...) {
            report(log, 4, {});
            context_release(handle);
            throw;
        }
    }
    return handle;
}

int context_create(int parent, const std::wstring& algdef, q_lib2::q_errlog* log,
                   const std::string& saved) {
    return context_create(parent, q_lib2::narrow(algdef), log, saved);
}

int context_release(int handle) {
    context_entry found;
    // Releasing handle 1 drops the default context, and the next lookup makes a new one.
    if (context_find(handle, found)) context_table().erase(handle);
    return 0;
}

void context_set_user_data(int handle, void* data) {
    context_entry c;
    if (context_find(handle, c)) c->user_data = data;
}

void* context_get_user_data(int handle) {
    context_entry c;
    return context_find(handle, c) ? c->user_data : nullptr;
}

void context_add_constant(int handle, const std::string& name, const std::string& value) {
    context_entry c;
    if (context_find(handle, c)) c->add_constant(name, alg_value(value));
}

int context_variable_kind(int handle, const std::string& name) {
    context_entry c;
    return context_find(handle, c) ? c->variable_kind(name) : 0;
}

std::string context_evaluate_text(int handle, const std::string& text, q_lib2::q_errlog* log,
                                  bool /*reserved*/, bool raw) {
    context_entry c;
    if (!context_find(handle, c)) return "";
    // One pass with a position: a text of many terms or unclosed "[" stays linear.
    std::string out;
    const size_t size = text.size();
    size_t pos = 0;
    size_t close = 0;  // the next "]" at or after the last search; once none is left, none is sought
    // Spaces are copied through and split the text into terms. A bracketed term runs to the next
    // ], may hold spaces and loses a leading $, so x [$y z] evaluates x and then y z.
    while (pos < size) {
        const size_t start = pos;
        while (pos < size && text[pos] == ' ') ++pos;
        out.append(pos - start, ' ');
        if (pos == size) break;
        std::string term;
        if (text[pos] == '[') {
            ++pos;
            if (pos < size && text[pos] == '$') ++pos;
            // The cached position of ] is reused while it lies ahead of pos. When none is left,
            // the term stays empty and scanning resumes after the [, so the rest is read as plain
            // terms.
            if (close != std::string::npos && close < pos) close = text.find(']', pos);
            if (close != std::string::npos) {
                term = text.substr(pos, close - pos);
                pos = close + 1;
            }
        } else {
            const size_t blank = text.find(' ', pos);
            const size_t end = blank == std::string::npos ? size : blank;
            term = text.substr(pos, end - pos);
            pos = end;
        }
        if (term.empty()) continue;
        try {
            out += c->evaluate(term, raw);
        } catch (const q_x_algorithm& x) {
            // The failing term is logged as code 3, and text already evaluated is dropped.
            report(log, 3, {{"expression", term}, {"ext_msg", x.message}});
            throw;
        } catch (...) {
            report(log, 3, {{"expression", term}});
            throw;
        }
    }
    return out;
}

void set_last_handle(int handle) { last_handle = handle; }

void reset_engine_state() {
    // Also clears the prime cache, so the next nth_prime call sieves again.
    context_table().clear();
    last_handle = 1;
    display_settings.reset();
    prime_table().clear();
}

}  // namespace q6_alg
