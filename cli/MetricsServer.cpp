/*
 * Opens a listening TCP socket, hands it to a libmicrohttpd daemon and answers HTTP requests with
 * the newest published counters. Two threads meet here: the caller of publish() stores a copy, and
 * the daemon's thread reaches scrape() through the answer callback. The copy in published_ is what
 * they share, and lock_ guards it. The daemon holds a plain pointer to the server object, so the
 * object must outlive the daemon's thread.
 */
#include "cli/MetricsServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* ContentType = "text/plain; version=0.0.4; charset=utf-8";

MHD_Result sendText(MHD_Connection* connection, unsigned int status, const std::string& body,
                    const char* type) {
    // The library sends the body after this function has returned, when the caller's temporary
    // string is gone, hence the copying mode.
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    // Returning MHD_NO makes the library drop the connection without an answer.
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    // Queuing takes a reference of its own, so the one from creation is given up right after,
    // whether or not queuing succeeded.
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result answer(void* context, MHD_Connection* connection, const char* url, const char* method,
                  const char* /*version*/, const char* /*uploadData*/, std::size_t* /*uploadSize*/,
                  void** /*state*/) {
    // The method is checked before the path, so a POST to an unknown path gets 405 and not 404.
    // HEAD takes the same way as GET; the library leaves out the body.
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
        return sendText(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET\n", "text/plain; charset=utf-8");
    }
    if (std::strcmp(url, "/metrics") != 0) {
        return sendText(connection, MHD_HTTP_NOT_FOUND, "the metrics are at /metrics\n",
                        "text/plain; charset=utf-8");
    }
    return sendText(connection, MHD_HTTP_OK, static_cast<MetricsServer*>(context)->scrape(), ContentType);
}

} // namespace

std::unique_ptr<MetricsServer> MetricsServer::listen(const CliArguments::ListenAddress& address,
                                                     std::string& error) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    // inet_pton takes numeric addresses only, so a host name such as "localhost" falls through
    // both attempts to the error. Both views lie over the same storage, and family and length must
    // match the one that parsed, since socket() and bind() use them below.
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        inet_pton(AF_INET, address.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(address.port);
        length = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
               inet_pton(AF_INET6, address.address.c_str(), &v6->sin6_addr) == 1) {
        family = AF_INET6;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(address.port);
        length = sizeof(sockaddr_in6);
    } else {
        error = "cannot listen on " + address.address + ": not an IPv4 or IPv6 address";
        return nullptr;
    }
    const std::string where = (family == AF_INET6 ? "[" + address.address + "]" : address.address) + ":" +
                              std::to_string(address.port);
    auto server = std::unique_ptr<MetricsServer>(new MetricsServer());
    // Bound here rather than by the library, so that a port in use is told as the kernel tells it.
    server->socket_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // The chain stops at the first failing call, so errno still belongs to that call when the
    // message is made. Both options have to be set before bind() to take effect: SO_REUSEADDR lets
    // a restarted program bind while old connections linger in TIME_WAIT, and IPV6_V6ONLY keeps an
    // IPv6 socket from taking the IPv4 port as well.
    if (server->socket_ < 0 || ::setsockopt(server->socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        (family == AF_INET6 &&
         ::setsockopt(server->socket_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) ||
        ::bind(server->socket_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(server->socket_, 64) != 0) {
        error = "cannot listen on " + where + ": " + std::strerror(errno);
        return nullptr;
    }
    // Asked of the socket because a requested port of 0 is replaced by the kernel's choice during
    // bind().
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(server->socket_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    server->port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                            : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    // The port argument is 0 because the socket passed as an option is already bound. server.get()
    // comes back as the context of answer(); moving the unique_ptr to the caller leaves the
    // object's address unchanged. Connections idle for 10 seconds are closed.
    server->daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL |
                                           (family == AF_INET6 ? MHD_USE_IPv6 : 0),
                                       0, nullptr, nullptr, &answer, server.get(), MHD_OPTION_LISTEN_SOCKET,
                                       server->socket_, MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_END);
    if (server->daemon_ == nullptr) {
        error = "cannot serve metrics on " + where;
        return nullptr;
    }
    return server;
}

MetricsServer::~MetricsServer() {
    // Stopping the daemon ends its thread, so no scrape can still be using lock_ or published_
    // when the members are destroyed.
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_);
    }
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

void MetricsServer::publish(const RunMetrics& metrics) {
    const std::lock_guard guard(lock_);
    published_ = metrics;
}

std::string MetricsServer::scrape() {
    // The inner block releases the lock before text() runs, so publish() waits for one copy at
    // most and not for the formatting. Before the first publish() this gives the text of a default
    // RunMetrics.
    RunMetrics metrics;
    {
        const std::lock_guard guard(lock_);
        metrics = published_;
    }
    return metrics.text();
}
