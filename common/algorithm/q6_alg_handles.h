// The engine's entry points for the rest of the system: contexts named by integer handles.
#pragma once

#include <string>

#include "common/algorithm/alg_context.h"
#include "common/core/CountedPtr.h"

namespace q_lib2 {
class q_errlog;
}

namespace q6_alg {

using context_entry = CountedPtr<alg_context>;

bool context_find(int handle, context_entry& out);
int context_create(int parent, const std::string& algdef, q_lib2::q_errlog* log,
                   const std::string& saved);
int context_create(int parent, const std::wstring& algdef, q_lib2::q_errlog* log,
                   const std::string& saved);
int context_release(int handle);
void context_set_user_data(int handle, void* data);
void* context_get_user_data(int handle);
void context_add_constant(int handle, const std::string& name, const std::string& value);
int context_variable_kind(int handle, const std::string& name);
std::string context_evaluate_text(int handle, const std::string& text, q_lib2::q_errlog* log,
                                  bool reserved, bool raw);

// Variable marking for export targets that compute values themselves.
bool is_operator_word(const std::string& word);
std::string mark_variables(const std::string& expr, int& terms);
std::string mark_variables(const std::string& expr);
std::string make_variable_reference(const std::string& expr, int handle, bool* isImageList);

// Test support: empties the handle table and resets the process-wide state of the engine.
void reset_engine_state();
// Test support: the handle most recently handed out.
void set_last_handle(int handle);

}  // namespace q6_alg
