// Error record and the two exception families of the portable layer.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace q_lib2 {

// The error record: a flag byte and an 8-bit message.
class q_err {
public:
    q_err() = default;
    explicit q_err(const std::string& message) : message_(message) {}
    q_err(const q_err& other) { copy(other); }
    virtual ~q_err() = default;

    virtual q_err& assign(const q_err& other);
    virtual uint8_t flag() const { return flag_; }
    virtual std::string message() const { return get_message(); }
    virtual int32_t code() const { return 0; }
    virtual void set_message(const std::string& message) { message_ = message; }
    virtual std::string get_message() const { return message_; }
    virtual void copy(const q_err& other);

    q_err& operator=(const q_err& other) { return assign(other); }

private:
    uint8_t flag_ = 0;
    std::string message_;
};

// Base of the message-carrying family. Each object owns its record alone.
class q_x_exception : public std::exception {
public:
    q_x_exception();
    explicit q_x_exception(const std::string& message);
    q_x_exception(const q_x_exception& other);
    q_x_exception& operator=(const q_x_exception& other);
    ~q_x_exception() override;

    // The error record; never null.
    q_err* err() const { return err_; }
    std::string message() const { return err_->message(); }

private:
    q_err* err_;
};

#define Q_LIB2_MESSAGE_EXCEPTION(NAME, BASE, TEXT)        \
    class NAME : public BASE {                            \
    public:                                               \
        NAME() : BASE(TEXT) {}                            \
        ~NAME() override = default;                       \
    };

class q_x_array : public q_x_exception {
public:
    explicit q_x_array(const std::string& message) : q_x_exception(message) {}
    ~q_x_array() override = default;
};

class q_x_financial : public q_x_exception {
public:
    explicit q_x_financial(const std::string& message) : q_x_exception(message) {}
    ~q_x_financial() override = default;
};

Q_LIB2_MESSAGE_EXCEPTION(q_x_outofbounds, q_x_array, "array index out of bounds")
Q_LIB2_MESSAGE_EXCEPTION(q_x_arraynotsized, q_x_array, "array not sized")
Q_LIB2_MESSAGE_EXCEPTION(q_x_outofmemory, q_x_exception, "out of memory")
Q_LIB2_MESSAGE_EXCEPTION(q_x_const_buffer, q_x_exception, "")
Q_LIB2_MESSAGE_EXCEPTION(q_x_exponent, q_x_exception, "exponent outside valid range (-307 to 308)")
Q_LIB2_MESSAGE_EXCEPTION(q_x_math, q_x_exception, "math error")
Q_LIB2_MESSAGE_EXCEPTION(q_x_ratenotfound, q_x_financial, "cannot determine rate based on current guess")

#undef Q_LIB2_MESSAGE_EXCEPTION

// File and stream family: the class names the failure; where the system gave a reason (a full
// disk, a file-size limit, a refused permission) its error number comes along, for the alert.
class q_io_exception : public std::exception {
public:
    q_io_exception() = default;
    explicit q_io_exception(int error) : error_(error) {}
    ~q_io_exception() override = default;
    // The system's error number (errno) behind the failure; 0 when none is known.
    int error() const { return error_; }

private:
    int error_ = 0;
};

#define Q_LIB2_IO_EXCEPTION(NAME)                         \
    class NAME : public q_io_exception {                  \
    public:                                               \
        NAME() = default;                                 \
        explicit NAME(int error) : q_io_exception(error) {} \
        ~NAME() override = default;                       \
    };

Q_LIB2_IO_EXCEPTION(q_io_cannotopenfile)
Q_LIB2_IO_EXCEPTION(q_io_endoffile)
Q_LIB2_IO_EXCEPTION(q_io_invalidoffset)
Q_LIB2_IO_EXCEPTION(q_io_readnotallowed)
Q_LIB2_IO_EXCEPTION(q_io_writenotallowed)
Q_LIB2_IO_EXCEPTION(q_io_internal)
Q_LIB2_IO_EXCEPTION(q_io_cannotsetoffset)
Q_LIB2_IO_EXCEPTION(q_io_cannotread)
Q_LIB2_IO_EXCEPTION(q_io_cannotwrite)
Q_LIB2_IO_EXCEPTION(q_io_cannotloadsrc)
Q_LIB2_IO_EXCEPTION(q_io_cannotreplace)

#undef Q_LIB2_IO_EXCEPTION

// A new file that was not placed: the disk says another item has its name already.
class q_io_nametaken : public q_io_cannotreplace {
public:
    ~q_io_nametaken() override = default;
};

}  // namespace q_lib2
