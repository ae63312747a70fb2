// Tests only: answers framed every way a server might, with the verdict every client of the
// program must give each one, so that the course-server clients and the update check's client
// are held to one table.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace answer_framings {

// Read whole; cut short (the connection ended before the answer did); refused (framed as no
// HTTP/1.1 answer is, or beyond a cap).
enum class Verdict { Read, Cut, Refused };

// The bytes a server sends in place of a plain answer, made from its status and body.
using Frame = std::function<std::string(int status, const std::string& body)>;

struct Framing {
    const char* what;
    Frame frame;
    Verdict verdict;
    bool close = false;  // the connection ends behind the bytes; otherwise it stays open
};

std::vector<Framing> All();

// The ways the framed bytes are delivered: whole, and in pieces (the first byte alone, then
// cuts in the heads, bodies and chunks of the answers).
std::vector<std::vector<size_t>> Deliveries();

// The bytes cut at those offsets (offsets beyond the end or out of order are passed over).
std::vector<std::string> Pieces(const std::string& bytes, const std::vector<size_t>& cuts);

}  // namespace answer_framings
