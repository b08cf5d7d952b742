/*
 * Accepts TCP connections, reads HTTP requests from each one at a time, has decide() judge them,
 * and answers with the page, metrics, a fresh weight or a WebSocket stream. While run() is going,
 * its thread alone works on the sessions and lists in Server, so they need no locks; offer() posts
 * a copy of each report over to it. There deliver() completes waiting /weight requests and pushes
 * changed states to the streams, while keepHouse() expires waiters and sends heartbeats. Sessions
 * stay alive through the shared pointers held by their pending handlers. listen() comes before
 * run(), which starts accepting on the listeners it finds.
 */
#include "bridge/BridgeServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <csignal>
#include <functional>
#include <list>
#include <set>
#include <stdexcept>

namespace bridge {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using ErrorCode = beast::error_code;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr const char *serverName = "scale-bridge";
constexpr const char *pagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
constexpr auto acceptRetry = std::chrono::milliseconds(100);


}  // namespace

bool isLoopbackAddress(const std::string &address)
{
    ErrorCode error;
    const net::ip::address parsed = net::ip::make_address(address, error);
    if (error)
        return false;
    if (parsed.is_v4())
        return parsed.to_v4() == net::ip::address_v4::loopback();
    return parsed.to_v6() == net::ip::address_v6::loopback();
}

namespace {

class HttpSession;
class StreamSession;

// The server's side of everything: listeners, sessions, waiting requests.
// Lives on the one I/O thread; only offer() comes from elsewhere.
struct Server {
    // The signal set catches SIGINT and SIGTERM from construction on. One that arrives before
    // run() waits for it is queued and then ends run() early.
    Server(ServerLimits limits, ReadingBoard &board, std::string page)
        : limits(limits), board(board), page(std::move(page)), housekeeping(io), signals(io, SIGINT, SIGTERM)
    {
    }

    // `arrivedAt` serves twice: deliver() passes over readings begun before it, and keepHouse()
    // measures the waiting time from it. `done` is called once, after the waiter has left the
    // list.
    struct Waiter {
        SteadyClock::time_point arrivedAt;
        std::function<void(const WeightReport *)> done;  // nullptr: no reading in time
    };

    ServerLimits limits;
    ReadingBoard &board;
    std::string page;
    // Declared before `housekeeping` and `signals`, which are constructed on it and must be
    // destroyed before it.
    net::io_context io{1};
    // A list because its elements never move: pending accept handlers and HTTP sessions hold
    // references to the acceptor and the Listener.
    std::list<std::pair<tcp::acceptor, Listener>> listeners;
    std::set<std::shared_ptr<StreamSession>> streams;
    std::list<Waiter> waiters;
    std::optional<WeightReport> lastStreamed;  // the state /stream clients were last told
    // Changed only by ConnectionSlot. A connection that turns into a stream hands its slot on and
    // so still counts once.
    std::size_t connections = 0;
    net::steady_timer housekeeping;
    net::signal_set signals;

    void accept(tcp::acceptor &acceptor, const Listener &listener);
    void admit(tcp::socket socket, const Listener &listener);
    void deliver(const WeightReport &report);
    void awaitReading(SteadyClock::time_point arrivedAt, std::function<void(const WeightReport *)> done);
    void keepHouse();
    void addStream(const std::shared_ptr<StreamSession> &stream);
    void removeStream(const std::shared_ptr<StreamSession> &stream);
};

// Holds one of the server's connections while a session lives.
class ConnectionSlot {
public:
    explicit ConnectionSlot(Server &server) : server_(&server) { ++server.connections; }
    // The moved-from slot is left with a null server, so only the last holder's destructor lowers
    // the count.
    ConnectionSlot(ConnectionSlot &&other) noexcept : server_(std::exchange(other.server_, nullptr)) {}
    ConnectionSlot &operator=(ConnectionSlot &&) = delete;
    ~ConnectionSlot()
    {
        if (server_ != nullptr)
            --server_->connections;
    }

private:
    Server *server_;
};

// `extra` is applied last and set() replaces, so a header there overrides a common one of the same
// name.
void setCommonHeaders(Response &response, const Headers &extra)
{
    response.set(http::field::server, serverName);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    for (const auto &[name, value] : extra)
        response.set(name, value);
}

// prepare_payload() works out Content-Length from the body, so the body has to be in place before
// it runs. An empty `type` leaves Content-Type out, as the 204 answer to a preflight needs.
std::shared_ptr<Response> makeResponse(unsigned status, unsigned version, const Headers &extra, std::string type,
                                       std::string body)
{
    auto response = std::make_shared<Response>(static_cast<http::status>(status), version);
    setCommonHeaders(*response, extra);
    if (!type.empty())
        response->set(http::field::content_type, type);
    response->body() = std::move(body);
    response->prepare_payload();
    return response;
}

// The view points into `request` and lasts only while that is neither changed nor destroyed. A
// header sent with an empty value gives an empty view, an absent one gives nothing.
std::optional<std::string_view> field(const Request &request, std::string_view name)
{
    const auto found = request.find(name);
    if (found == request.end())
        return std::nullopt;
    return std::string_view(found->value().data(), found->value().size());
}

// A header that decides who asks may come only once.
bool repeatsDecidingHeader(const Request &request)
{
    // find() would return just the first of several, leaving the others unseen by the policy.
    // Names are matched without regard to case, so "host" and "Host" together count as two.
    for (const char *name : {"Host", "Origin", "Authorization", "Sec-Fetch-Site", "Sec-Fetch-Mode"})
        if (request.count(name) > 1)
            return true;
    return false;
}

RequestHead headOf(const Request &request)
{
    RequestHead head;
    head.method = std::string_view(request.method_string().data(), request.method_string().size());
    head.target = std::string_view(request.target().data(), request.target().size());
    head.host = field(request, "Host");
    head.origin = field(request, "Origin");
    head.fetchSite = field(request, "Sec-Fetch-Site");
    head.fetchMode = field(request, "Sec-Fetch-Mode");
    head.authorization = field(request, "Authorization");
    head.preflightMethod = field(request, "Access-Control-Request-Method");
    head.preflightHeaders = field(request, "Access-Control-Request-Headers");
    head.preflightPrivateNetwork = field(request, "Access-Control-Request-Private-Network");
    head.websocketUpgrade = websocket::is_upgrade(request);
    return head;
}

// The status for a request that could not be read whole.
std::optional<unsigned> statusOfReadError(const ErrorCode &error, bool gotSome)
{
    // A kept-alive connection that sent nothing more is merely idle and is closed without an
    // answer; one that stopped in the middle of a request gets 408.
    if (error == beast::error::timeout)
        return gotSome ? std::optional<unsigned>(408) : std::nullopt;
    if (error == http::error::header_limit || error == http::error::buffer_overflow)
        return 431;
    if (error == http::error::body_limit)
        return 413;
    // Any other HTTP parser error becomes 400, recognised by its category. The limit errors belong
    // to the same category, so they are tested first. A client that hangs up, between requests or
    // within one, gets no status, and neither does a socket error.
    if (error.category() == http::make_error_code(http::error::bad_method).category() &&
        error != http::error::end_of_stream && error != http::error::partial_message)
        return 400;
    return std::nullopt;
}

std::string reasonPhraseError(unsigned status)
{
    switch (status) {
    case 408: return "the request's head did not come in time";
    case 413: return "the request's body is too large";
    case 431: return "the request's head is too large";
    default: return "the request is not valid HTTP/1.1";
    }
}

// One /stream client: every change of the scale's state, and heartbeats.
// A client slower than the readings gets only the newest state when it is
// ready again; one that takes nothing for the write time is closed.
class StreamSession : public std::enable_shared_from_this<StreamSession> {
public:
    StreamSession(Server &server, tcp::socket socket, ConnectionSlot slot)
        : server_(server), ws_(std::move(socket)), slot_(std::move(slot)), writeDeadline_(server.io)
    {
    }

    void start(const Request &request)
    {
        websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeouts.handshake_timeout = server_.limits.headTime;
        ws_.set_option(timeouts);
        ws_.read_message_max(server_.limits.webSocketMessage);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type &response) { response.set(http::field::server, serverName); }));
        // On a failed handshake nothing else holds the session, so it is destroyed with this
        // handler and its connection slot is freed.
        ws_.async_accept(request, [self = shared_from_this()](ErrorCode error) {
            if (!error)
                self->server_.addStream(self);
        });
    }

    // Each kind of message has one waiting place, and a newer message overwrites an unsent one. If
    // B and C arrive while A is being written, C goes out next and B is never sent. Heartbeats
    // wait apart so that they cannot displace a reading.
    void send(std::string message, bool heartbeat)
    {
        (heartbeat ? heartbeat_ : reading_) = std::move(message);
        // Beast allows one write at a time on a stream. While one runs, the message just waits,
        // and the write's handler calls flush() again.
        if (!writing_)
            flush();
    }

    void listen()
    {
        // A read is kept pending although the messages are dropped, because Beast handles pings
        // and close frames, and reports a lost connection, while reading.
        ws_.async_read(incoming_, [self = shared_from_this()](ErrorCode error, std::size_t) {
            if (error)
                return self->end();
            self->incoming_.consume(self->incoming_.size());  // a client has nothing to say
            self->listen();
        });
    }

private:
    void flush()
    {
        // A waiting reading goes before a heartbeat; the heartbeat follows when this write
        // completes and calls flush() again.
        std::optional<std::string> &next = reading_ ? reading_ : heartbeat_;
        if (!next || ended_)
            return;
        // The write refers to this string until it completes, so the text is moved out of the
        // waiting place, which send() may refill meanwhile.
        sending_ = std::move(*next);
        next.reset();
        writing_ = true;
        writeDeadline_.expires_after(server_.limits.writeTime);
        // The timer holds only a weak pointer, so it does not prolong the session's life. Closing
        // the socket makes the pending read and write fail, and their handlers then call end().
        writeDeadline_.async_wait([weak = weak_from_this()](ErrorCode error) {
            if (auto self = weak.lock(); self && !error) {
                ErrorCode ignored;
                beast::get_lowest_layer(self->ws_).socket().close(ignored);
            }
        });
        ws_.text(true);
        ws_.async_write(net::buffer(sending_), [self = shared_from_this()](ErrorCode error, std::size_t) {
            self->writeDeadline_.cancel();
            self->writing_ = false;
            if (error)
                return self->end();
            self->flush();
        });
    }

    // Both the read and the write handler can arrive here for the same lost connection; `ended_`
    // makes the second call do nothing. Dropping the server's reference does not destroy the
    // session yet, since the calling handler still holds one. The connection slot is freed with
    // the session, after its last handler.
    void end()
    {
        if (ended_)
            return;
        ended_ = true;
        writeDeadline_.cancel();
        server_.removeStream(shared_from_this());
    }

    Server &server_;
    websocket::stream<beast::tcp_stream> ws_;
    ConnectionSlot slot_;
    net::steady_timer writeDeadline_;
    beast::flat_buffer incoming_;
    std::optional<std::string> reading_, heartbeat_;
    std::string sending_;
    bool writing_ = false;
    bool ended_ = false;
};

// One HTTP connection: requests read within the limits, one at a time.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    // The buffer's ceiling is head plus body, 8192 + 1024 = 9216 bytes by default. It outlives a
    // single request, so bytes of a following request that came early are kept for the next read.
    HttpSession(Server &server, tcp::socket socket, const Listener &listener)
        : server_(server), stream_(std::move(socket)), buffer_(server.limits.requestHead + server.limits.requestBody),
          listener_(listener), slot_(server), headDeadline_(server.io)
    {
    }

    void readRequest()
    {
        // A parser serves one message, so each request gets a new one, with its limits set before
        // reading starts.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.limits.requestHead));
        parser_->body_limit(server_.limits.requestBody);
        // Not the stream's own time-out, which would close the socket
        // before the 408 could go out.
        stream_.expires_never();
        headLate_ = false;
        headDeadline_.expires_after(server_.limits.headTime);
        // Cancelling ends the read with a plain "aborted" error, so `headLate_` records the real
        // cause and the read handler turns it into a time-out. The time runs from the start of the
        // read until the whole message is in, so it covers idle waiting and the body as well.
        headDeadline_.async_wait([weak = weak_from_this()](ErrorCode error) {
            if (auto self = weak.lock(); self && !error) {
                self->headLate_ = true;
                ErrorCode ignored;
                self->stream_.socket().cancel(ignored);
            }
        });
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](ErrorCode error, std::size_t) {
            self->headDeadline_.cancel();
            self->onRequest(self->headLate_ ? ErrorCode(beast::error::timeout) : error);
        });
    }

private:
    void onRequest(const ErrorCode &error)
    {
        if (error) {
            // After a failed read the request's version may be unknown and the position in the
            // byte stream is lost, so the answer is written as HTTP/1.1 and the connection closed.
            if (const auto status = statusOfReadError(error, parser_->got_some()))
                answer(makeResponse(*status, 11, {}, "application/json", errorJson(reasonPhraseError(*status))), false);
            else
                close();
            return;
        }
        Request request = parser_->release();
        if (repeatsDecidingHeader(request))
            return answer(makeResponse(400, request.version(), {}, "application/json",
                                       errorJson("a header that names the asker came twice")),
                          false);
        serve(std::move(request));
    }

    void serve(Request request)
    {
        const Decision decision = decide(headOf(request), listener_);
        const unsigned version = request.version();
        const bool keepAlive = request.keep_alive();
        // Any status but 200 and 204 is a refusal: the route is not looked at and the decision's
        // own error text becomes the body. The request was read whole, so the connection may stay
        // open for another.
        if (decision.status != 200 && decision.status != 204)
            return answer(makeResponse(static_cast<unsigned>(decision.status), version, decision.headers,
                                       "application/json", errorJson(decision.error)),
                          keepAlive);
        switch (decision.route) {
        case Route::Preflight:
            return answer(makeResponse(204, version, decision.headers, {}, {}), keepAlive);
        case Route::Page: {
            Headers headers = decision.headers;
            headers.emplace_back("Content-Security-Policy", pagePolicy);
            headers.emplace_back("X-Frame-Options", "DENY");
            headers.emplace_back("Referrer-Policy", "no-referrer");
            return answer(makeResponse(200, version, headers, "text/html; charset=utf-8", server_.page), keepAlive);
        }
        case Route::Metrics: {
            // The board supplies its own figures and the two counts kept here are added. The
            // connection asking for the metrics is itself among `connections`.
            MetricsSnapshot metrics = server_.board.metrics(SteadyClock::now());
            metrics.streamClients = server_.streams.size();
            metrics.connections = server_.connections;
            return answer(makeResponse(200, version, decision.headers, "text/plain; version=0.0.4; charset=utf-8",
                                       renderMetrics(metrics)),
                          keepAlive);
        }
        case Route::Weight:
            return awaitWeight(version, keepAlive, decision.headers);
        case Route::Stream:
            return openStream(request);
        }
    }

    // Answers with the first reading begun after the request came.
    void awaitWeight(unsigned version, bool keepAlive, Headers headers)
    {
        // The handler keeps the session alive while it sits in the waiter list. No further request
        // is read meanwhile, so answers keep the order of the requests.
        server_.awaitReading(SteadyClock::now(), [self = shared_from_this(), version, keepAlive,
                                                  headers = std::move(headers)](const WeightReport *report) {
            if (report == nullptr)
                return self->answer(makeResponse(504, version, headers, "application/json",
                                                 errorJson("no reading came from the scale in time")),
                                    keepAlive);
            const unsigned status = report->ok ? 200 : static_cast<unsigned>(statusFor(report->reason));
            self->answer(makeResponse(status, version, headers, "application/json", reportJson(*report)), keepAlive);
        });
    }

    void openStream(const Request &request)
    {
        // The socket and the slot move to the stream, so the count of connections stays as it was.
        // This session starts no further operation and goes away once the current handler returns.
        auto stream = std::make_shared<StreamSession>(server_, stream_.release_socket(), std::move(slot_));
        stream->start(request);
    }

    void answer(std::shared_ptr<Response> response, bool keepAlive)
    {
        response->keep_alive(keepAlive);
        // The stream's own time-out does fit here, as there is nothing left to tell a client that
        // does not take its answer. readRequest() switches it off again.
        stream_.expires_after(server_.limits.writeTime);
        // async_write() only refers to the response, so the handler holds it until the write is
        // done. The next request is read after that, never while an answer is under way.
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response, keepAlive](ErrorCode error, std::size_t) {
                              if (error || !keepAlive)
                                  return self->close();
                              self->readRequest();
                          });
    }

    void close()
    {
        // The peer may already be gone, so errors while closing change nothing and are dropped.
        ErrorCode ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    Server &server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    const Listener &listener_;
    ConnectionSlot slot_;
    std::optional<http::request_parser<http::string_body>> parser_;
    net::steady_timer headDeadline_;
    bool headLate_ = false;
};

void Server::accept(tcp::acceptor &acceptor, const Listener &listener)
{
    // One accept is pending per listener, and each handler starts the next. An aborted accept ends
    // that chain.
    acceptor.async_accept([this, &acceptor, &listener](ErrorCode error, tcp::socket socket) {
        if (error == net::error::operation_aborted)
            return;
        if (error) {
            // Out of descriptors or the like: try again a little later
            // instead of spinning.
            auto retry = std::make_shared<net::steady_timer>(io, acceptRetry);
            // The handler holds `retry`, because destroying the timer would cancel the wait.
            retry->async_wait([this, &acceptor, &listener, retry](ErrorCode) { accept(acceptor, listener); });
            return;
        }
        admit(std::move(socket), listener);
        accept(acceptor, listener);
    });
}

// The answer to a connection beyond the limit, sent without waiting for the
// client: it fits any socket buffer, and what does not go is dropped.
std::string busyAnswer()
{
    const std::string body = errorJson("too many connections; try again");
    return "HTTP/1.1 503 Service Unavailable\r\nServer: scale-bridge\r\nContent-Type: application/json\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void Server::admit(tcp::socket socket, const Listener &listener)
{
    // Tested before the new session takes its slot: with a limit of 64, the 64th connection is
    // served and the 65th is turned away.
    if (connections >= limits.connections) {
        ErrorCode ignored;
        // Non-blocking, so that a client that does not read cannot hold up the one thread that
        // serves everybody.
        socket.non_blocking(true, ignored);
        socket.write_some(net::buffer(busyAnswer()), ignored);
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        return;
    }
    // Nothing stores the session; the handlers started by readRequest() keep it alive.
    std::make_shared<HttpSession>(*this, std::move(socket), listener)->readRequest();
}

void Server::deliver(const WeightReport &report)
{
    for (auto waiter = waiters.begin(); waiter != waiters.end();) {
        // A request that came at 10.0 s is passed over by a reading begun at 9.8 s, which may show
        // an earlier load, and is answered by one begun at 10.1 s.
        if (report.startedAt < waiter->arrivedAt) {
            ++waiter;
            continue;
        }
        // The callback is moved out first because erasing the waiter would destroy it. `report` is
        // lent for the call only.
        auto done = std::move(waiter->done);
        waiter = waiters.erase(waiter);
        board.waiterGone();
        done(&report);
    }
    // Waiters above were served whatever the state; streams hear of a reading only when it differs
    // from the last one sent to them.
    if (lastStreamed && lastStreamed->sameState(report))
        return;
    lastStreamed = report;
    const std::string message = reportJson(report);
    // send() starts a write but does not run its handler here, so no stream can leave the set
    // during the loop.
    for (const auto &stream : streams)
        stream->send(message, false);
}

void Server::awaitReading(SteadyClock::time_point arrivedAt, std::function<void(const WeightReport *)> done)
{
    waiters.push_back({arrivedAt, std::move(done)});
    board.waiterAdded();
}

void Server::keepHouse()
{
    const SteadyClock::time_point now = SteadyClock::now();
    for (auto waiter = waiters.begin(); waiter != waiters.end();) {
        // Waiters are looked at once per heartbeat, so a wait ends on the first pass after
        // `weightWait`. With 30 s and passes every 5 s, a request that came 1 s after a pass has
        // waited 29 s at the sixth pass and gets its 504 at the seventh, after 34 s.
        if (now - waiter->arrivedAt < limits.weightWait) {
            ++waiter;
            continue;
        }
        auto done = std::move(waiter->done);
        waiter = waiters.erase(waiter);
        board.waiterGone();
        done(nullptr);
    }
    const std::string heartbeat = heartbeatJson(WallClock::now(), board.last());
    for (const auto &stream : streams)
        stream->send(heartbeat, true);
    housekeeping.expires_after(limits.heartbeat);
    // Each pass arms the next one; a cancelled wait ends the series.
    housekeeping.async_wait([this](ErrorCode error) {
        if (!error)
            keepHouse();
    });
}

void Server::addStream(const std::shared_ptr<StreamSession> &stream)
{
    // Inserted before anything is sent or read, so a failure reported later finds the stream in
    // the set and can remove it.
    streams.insert(stream);
    // A new client sees the scale's state at once, not at its next change.
    if (const auto last = board.last())
        stream->send(reportJson(*last), false);
    stream->listen();
}

void Server::removeStream(const std::shared_ptr<StreamSession> &stream) { streams.erase(stream); }

}  // namespace

// Lets the header name an Impl while Server and its Boost types stay in this source file.
struct BridgeServer::Impl : Server {
    using Server::Server;
};

BridgeServer::BridgeServer(ServerLimits limits, ReadingBoard &board, std::string page)
    : impl_(std::make_unique<Impl>(limits, board, std::move(page)))
{
}

// Defined here because destroying the unique_ptr needs the complete Impl.
BridgeServer::~BridgeServer() = default;

namespace {

// How a Host header names the address: "[::1]" for IPv6.
std::string hostName(const net::ip::address &address)
{
    return address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
}

// Each step runs only if those before it succeeded, so the message carries the first error. The
// options must be set before bind(). v6_only keeps an IPv6 listener off IPv4 traffic, and
// reuse_address lets a restarted bridge take its port again while old connections linger.
tcp::acceptor openAcceptor(net::io_context &io, const tcp::endpoint &endpoint)
{
    tcp::acceptor acceptor(io);
    ErrorCode error;
    acceptor.open(endpoint.protocol(), error);
    if (!error && endpoint.address().is_v6())
        acceptor.set_option(net::ip::v6_only(true), error);
    if (!error)
        acceptor.set_option(net::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(net::socket_base::max_listen_connections, error);
    if (error)
        throw std::runtime_error("cannot listen on " + hostName(endpoint.address()) + ":" +
                                 std::to_string(endpoint.port()) + ": " + error.message());
    return acceptor;
}

}  // namespace

std::vector<std::string> BridgeServer::listen(const ListenPlan &plan)
{
    Server &server = *impl_;
    std::vector<net::ip::address> addresses;
    if (plan.address) {
        ErrorCode error;
        addresses.push_back(net::ip::make_address(*plan.address, error));
        if (error)
            throw std::runtime_error("'" + *plan.address + "' is no IP address");
        if (addresses.front().is_unspecified())
            throw std::runtime_error("name the one address to listen on: " + *plan.address +
                                     " would serve every network of this machine");
    } else {
        // IPv4 comes first on purpose: its failure is fatal, and the port it gets is the one ::1
        // must share.
        addresses = {net::ip::address_v4::loopback(), net::ip::address_v6::loopback()};
    }
    std::vector<std::string> urls;
    uint16_t port = plan.port;
    for (const net::ip::address &address : addresses) {
        const bool loopback = isLoopbackAddress(address.to_string());
        // Checked before the socket is opened, so an address others can reach is never bound
        // without a token.
        if (!loopback && !plan.token)
            throw std::runtime_error("listening on " + address.to_string() + " needs a token (--token-file)");
        tcp::acceptor acceptor = [&] {
            try {
                return openAcceptor(server.io, {address, port});
            } catch (const std::runtime_error &) {
                // A failure is final for an address the user named and for 127.0.0.1. For the
                // default ::1 it yields an unopened acceptor, which the check below skips.
                if (plan.address || address.is_v4())
                    throw;
                return tcp::acceptor(server.io);  // a machine without IPv6 serves 127.0.0.1 alone
            }
        }();
        if (!acceptor.is_open())
            continue;
        port = acceptor.local_endpoint().port();
        Listener listener;
        listener.port = port;
        // A loopback listener gets an empty bound host and no token, even if the plan has one.
        listener.boundHost = loopback ? std::string() : hostName(address);
        listener.token = loopback ? std::nullopt : plan.token;
        listener.allowedOrigins = plan.allowedOrigins;
        server.listeners.emplace_back(std::move(acceptor), std::move(listener));
        urls.push_back("http://" + hostName(address) + ":" + std::to_string(port) + "/");
    }
    return urls;
}

// The report is copied into the posted handler, so the caller's object may go at once. Reports
// offered by one thread are delivered in order; those offered before run() wait for it.
void BridgeServer::offer(const WeightReport &report)
{
    net::post(impl_->io, [server = impl_.get(), report] { server->deliver(report); });
}

void BridgeServer::run()
{
    Server &server = *impl_;
    for (auto &[acceptor, listener] : server.listeners)
        server.accept(acceptor, listener);
    server.signals.async_wait([&server](ErrorCode error, int) {
        if (!error)
            server.io.stop();
    });
    // The first pass runs at once and arms the heartbeat timer for the following ones.
    server.keepHouse();
    server.io.run();
}

// Returns without waiting for run() to finish. Handlers not yet run are left undone, and as
// nothing restarts the io_context, a stopped server does not serve again.
void BridgeServer::stop() { impl_->io.stop(); }

}  // namespace bridge
