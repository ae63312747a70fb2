// Certificates made for a test (tests only): an authority of the test's own and server
// certificates it signs, as PEM text. Keys are P-256, made fresh each time.
#pragma once

#include <chrono>
#include <memory>
#include <string>

class TestAuthority {
public:
    explicit TestAuthority(const std::string& name);
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    struct Issued {
        std::string certificate;  // PEM
        std::string key;          // PEM (PKCS#8)
    };
    // A server certificate for the names ("IP:127.0.0.1", "DNS:course.example"), valid from
    // now + from to now + until.
    Issued Issue(const std::string& names, std::chrono::hours from = std::chrono::hours(-1),
                 std::chrono::hours until = std::chrono::hours(24)) const;

    std::string certificate() const;  // PEM

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};
