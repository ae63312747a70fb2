/*
 * Gives each exception its own heap error record and copies records field by field, so copies of
 * an exception never share one.
 */
#include "common/core/q_exception.h"

namespace q_lib2 {

q_err& q_err::assign(const q_err& other) {
    copy(other);
    return *this;
}

void q_err::copy(const q_err& other) {
    if (this == &other) return;
    flag_ = other.flag_;
    message_ = other.message_;
}

q_x_exception::q_x_exception() : err_(new q_err()) {}

q_x_exception::q_x_exception(const std::string& message) : err_(new q_err(message)) {}

q_x_exception::q_x_exception(const q_x_exception& other) : std::exception(other), err_(new q_err()) {
    err_->copy(*other.err_);
}

q_x_exception& q_x_exception::operator=(const q_x_exception& other) {
    // Copies into the existing record, so err_ keeps pointing at this object's own one.
    if (this != &other) err_->copy(*other.err_);
    return *this;
}

q_x_exception::~q_x_exception() { delete err_; }

}  // namespace q_lib2
