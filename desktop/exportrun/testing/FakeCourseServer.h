// A stand-in course server for the upload tests: HTTP on 127.0.0.1 at a free port, one
// connection at a time, at most a few of them, bodies capped, every wait bounded, and it stops by
// itself after its lifetime. It answers the CE4 context service (login, and getRoles only for the
// session of a login, the same user's webctId, in the service's namespace), the CE4
// bridge's file upload and import, the Vista bridge's calls, and records what it got.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/exportrun/testing/FakeVista.h"
#include "platform/base/wait_test_util.h"

class FakeCourseServer {
public:
    // What the next answers do wrong.
    enum class Knob {
        None,
        RefuseLogin,        // login answers the fault "Invalid login"
        Delay,              // every answer waits delay first
        Drop,               // the connection closes without an answer
        Malformed,          // the answer is no XML
        UnconfirmedImport,  // the import answers false
        NoPath,             // an uploaded file is described without its path
        BusinessFault,      // every Vista call answers a "Business Exception" fault
        // Failures of the connection itself:
        StopReading,  // takes a request's head, then reads nothing more and holds the connection
                      // until the server stops or the peer resets it
        ShortBody,    // the answer announces more bytes than it sends, then the connection closes
        SlowBody,     // the answer's head and half its body come at once, the rest after delay
        DribbleBody,  // as SlowBody, but the rest comes a byte a second meanwhile
        FullQueue,    // nothing is accepted and the accept queue is kept full, so that further
                      // connection requests are dropped unanswered
    };

    // Hostile answers of a given size: getRoles answers a fault nested size levels under its
    // faultstring, or size references to one shared role record, or size references to ids that
    // no element has, or a record whose four fields each refer to the next record, size levels
    // deep; the Vista institution list answers size empty elements. WrongForm answers the Vista
    // login and the CE4 import with a web page that holds what a weak check looks for.
    enum class Hostile { None, DeepFault, SharedReferences, MissingReferences, ReferenceChain, HugeList, WrongForm };
    void SetHostile(Hostile hostile, int size);

    struct Role {
        std::string roleLabel;
        std::string courseId;
    };

    struct Request {
        std::string method;
        std::string target;  // path and query
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };

    struct Options {
        // Past every bound of the tests: only a client that hangs meets it.
        std::chrono::milliseconds lifetime{2 * kTestWait};
        int maxConnections = 64;
        size_t maxBody = 32u << 20;
        int receiveBuffer = 0;  // the connections' receive buffer in bytes; 0: the system's
    };

    FakeCourseServer();
    explicit FakeCourseServer(Options options);
    ~FakeCourseServer();
    FakeCourseServer(const FakeCourseServer&) = delete;
    FakeCourseServer& operator=(const FakeCourseServer&) = delete;

    int port() const { return port_; }
    std::string url() const;  // "http://127.0.0.1:<port>"
    std::wstring host() const;  // "127.0.0.1:<port>"

    void SetKnob(Knob knob, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void SetRoles(std::vector<Role> roles);
    void SetVista(FakeVista vista);
    FakeVista Vista() const;

    // --- How the answers are framed (tests of the clients' HTTP readers) ---
    // The bytes sent in place of each plain answer, made from its status and body; the
    // connection then stays open until the peer closes it, so that only the reader can end an
    // answer that it refuses. Empty: the plain answer.
    using Framing = std::function<std::string(int status, const std::string& body)>;
    // How the framed bytes go out: cut into pieces at these offsets, each sent on its own a
    // moment after the one before, and then the connection held open, closed, or reset.
    struct Delivery {
        std::vector<size_t> cuts;
        bool close = false;
        bool reset = false;
    };
    void SetFraming(Framing framing) { SetFraming(std::move(framing), Delivery()); }
    void SetFraming(Framing framing, Delivery delivery);

    // Answers and reading chosen by a test. getRoles, asked with a login's session, answers the
    // body with status 200; a Vista operation ("login", "list", "upload", ...) answers its body
    // with status 200 (empty bodies switch them off). A request body is read at full speed up to
    // after bytes, then bytes every interval for the duration (a slow but steady reader), then at
    // full speed again; 0 bytes switches that off. With Options::receiveBuffer small the sender
    // feels the pace at once.
    struct ReadPace {
        size_t after = 0;
        size_t bytes = 0;
        std::chrono::milliseconds every{0};
        std::chrono::milliseconds duration{0};
    };
    // A server that answers a request before it has read all of it: once the head and after
    // bytes of the body have come, delay later. A refusal (in front of a course system: a login
    // it does not take, a body too large; any status but 200) is that status with a short page;
    // 200 is what the service answers for the part it read. Cut short, only the answer's head goes
    // out. The connection is then held unread, closed, or reset. Status 0 switches it off.
    enum class End { Hold, Close, Reset };
    struct EarlyAnswer {
        int status = 0;
        End end = End::Hold;
        size_t after = 0;
        std::chrono::milliseconds delay{0};
        bool cutShort = false;
    };
    void SetEarlyAnswer(EarlyAnswer early);
    void SetSoapAnswer(std::string body);
    // A getRoles answer as an RPC/encoded stack writes it: the array of references, and each role
    // a multiRef element after it that declares a numbered prefix of its own (ns3, ns4, ...).
    static std::string EncodedRolesAnswer(const std::vector<Role>& roles);
    void SetVistaAnswer(const std::string& op, std::string body);
    // The CE4 bridge's file upload and import ("/webct/axis/services/FileManager", ".../IMSContent")
    // answer the body with status 200 (an empty body switches it off).
    void SetPathAnswer(const std::string& path, std::string body);
    void SetReadPace(ReadPace pace);

    std::vector<Request> Requests() const;
    // The requests to one path (without the query).
    std::vector<Request> RequestsTo(const std::string& path) const;

    // Helpers for what the tests read back.
    static std::string QueryValue(const std::string& target, const std::string& name);
    static std::string FormValue(const std::string& body, const std::string& name);
    static std::string XmlText(const std::string& xml, const std::string& localName);
    static std::string BasicUser(const Request& request, std::string* password = nullptr);

private:
    struct Answer {
        int status = 200;
        std::string contentType = "text/xml; charset=utf-8";
        std::string body;
    };

    void Serve();
    void HandleConnection(int fd);
    Answer Handle(const Request& request);
    Answer Context(const Request& request);
    std::string HostileRoles(Hostile hostile, int size) const;
    bool WrongForm() const;
    Answer VistaCall(const Request& request);
    bool WaitUntil(std::chrono::steady_clock::time_point end);
    void HoldUnread(int fd);
    void FillAcceptQueue();
    void EmptyAcceptQueue();

    Options options_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::chrono::steady_clock::time_point deadline_;
    mutable std::mutex mutex_;
    Knob knob_ = Knob::None;
    std::chrono::milliseconds delay_{0};
    std::vector<Role> roles_;
    FakeVista vista_;
    std::vector<Request> requests_;
    std::vector<int> queueFillers_;  // own connections that keep the accept queue full
    Hostile hostile_ = Hostile::None;
    int hostileSize_ = 0;
    std::set<std::pair<std::string, std::string>> sessions_;  // user and password of each login
    Framing framing_;
    Delivery delivery_;

    // The test's own answers and reading pace.
    std::string soapAnswer_;
    std::map<std::string, std::string> vistaAnswers_;
    std::map<std::string, std::string> pathAnswers_;
    ReadPace pace_;
    EarlyAnswer early_;
    bool ReadPaced(int fd, std::string& body, size_t length);
    void AnswerEarly(int fd, const EarlyAnswer& early, Request& request, std::string body, size_t length);
    void EndConnection(int fd, End end);
    std::thread thread_;
};
