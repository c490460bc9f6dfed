// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for the tests
// and benchmarks of the feed fetch and the downloads. Each route answers with
// a fixed response: a status, headers, a body sent whole or in pieces with
// pauses, or a body that stops part-way and then stalls until the client
// gives up. Every connection gets its own thread; the server stops and joins
// them when it is destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace updates_test {

// serve() looks at stall_after first, and a route that stalls ignores piece and pause. With piece
// at 0, pause has no effect either.
struct Route {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    size_t piece = 0;                        // 0: the body at once; else pieces of this many bytes
    std::chrono::milliseconds pause{0};      // between pieces
    // npos means no stall. 0 is a real value: the headers go out and no body byte follows them.
    size_t stall_after = std::string::npos;  // send this many body bytes, then nothing more
};

inline Route ok(std::string body) {
    Route r;
    r.body = std::move(body);
    return r;
}
inline Route redirect(std::string location, std::string body) {
    Route r;
    r.status = 302;
    r.reason = "Found";
    r.headers = {{"Location", std::move(location)}};
    r.body = std::move(body);
    return r;
}
inline Route in_pieces(std::string body, size_t piece, std::chrono::milliseconds pause) {
    Route r;
    r.body = std::move(body);
    r.piece = piece;
    r.pause = pause;
    return r;
}
inline Route stalls(std::string body, size_t after) {
    Route r;
    r.body = std::move(body);
    r.stall_after = after;
    return r;
}

class LoopbackServer {
public:
    LoopbackServer() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listen_fd_ < 0) throw std::runtime_error("socket");
        int one = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port. getsockname() below reads back which one it
        // was, so servers in parallel test runs do not clash.
        addr.sin_port = 0;
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
        if (::listen(listen_fd_, 64) != 0) throw std::runtime_error("listen");
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, when the port is known. A client may connect as soon as the constructor
        // returns, because the kernel queues connections from listen() on.
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~LoopbackServer() {
        // The acceptor is joined first, so no worker can be added once the list is taken. The
        // workers are joined outside the lock, because serve() takes the same mutex and would
        // otherwise wait for the thread that waits for it. The listening socket is closed last,
        // when nothing polls it any more.
        stop_ = true;
        acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& w : workers) w.join();
        ::close(listen_fd_);
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // May be called while the server runs. A response already under way keeps the copy of the
    // route it started with.
    void route(const std::string& path, Route r) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(r);
    }

    uint16_t port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // How many requests asked for `path`.
    int hits(const std::string& path) {
        // The lookup adds a zero entry for a path that was not asked for, which is why this method
        // is not const.
        std::lock_guard lock(mutex_);
        return hits_[path];
    }

private:
    void accept_loop() {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // The short timeout brings the loop back to stop_ about every 20 ms, so the destructor
            // is not held up when no client connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
            });
        }
    }

    // send() may take just part of the bytes, so the view is advanced until it is empty.
    // MSG_NOSIGNAL turns a closed connection into an error return; without it, a client that
    // cancels could end the test process with SIGPIPE.
    bool send_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Waits up to `ms` for the server to stop or the client to hang up.
    bool wait_idle(int fd, int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // True means the time ran out and the connection can go on; false means stop sending.
        // Polling in 10 ms steps notices a stop soon, but can stretch a shorter wait to about 10
        // ms.
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char c;
                if (::recv(fd, &c, 1, MSG_DONTWAIT) <= 0) return false;  // client gone
            }
        }
        return !stop_;
    }

    void serve(int fd) {
        std::string request;
        char buf[4096];
        // A request counts as complete at the blank line after its headers; a request body is not
        // waited for. A stop, a hang-up or more than 65536 bytes without that line ends the
        // connection unanswered.
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (stop_) return;
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, static_cast<size_t>(n));
            if (request.size() > 65536) return;
        }
        // The path is what stands between the first two spaces. For "GET /a HTTP/1.1" they are at
        // 3 and 6, so substr(4, 2) gives "/a".
        auto sp1 = request.find(' ');
        auto sp2 = request.find(' ', sp1 + 1);
        std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
        Route r;
        bool found = false;
        {
            // The hit is counted before the lookup and before any reply, so unknown paths count
            // too. The route is copied so that the lock is not held during a slow response.
            std::lock_guard lock(mutex_);
            ++hits_[path];
            auto it = routes_.find(path);
            if (it != routes_.end()) {
                r = it->second;
                found = true;
            }
        }
        if (!found) {
            r.status = 404;
            r.reason = "Not Found";
            r.body = "no such file";
        }
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
        // The length is that of the whole body even when the route stalls, so the client goes on
        // waiting for the bytes that are held back.
        head += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n";
        for (auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
        head += "\r\n";
        if (!send_all(fd, head)) return;
        std::string_view body = r.body;
        if (r.stall_after != std::string::npos) {
            if (!send_all(fd, body.substr(0, r.stall_after))) return;
            while (wait_idle(fd, 1000)) {
            }
            return;
        }
        if (r.piece == 0) {
            send_all(fd, body);
            return;
        }
        // With 196625 bytes in pieces of 65536, the offsets are 0, 65536, 131072 and 196608. The
        // last piece has 17 bytes, and there are three pauses, none after the last piece.
        for (size_t at = 0; at < body.size(); at += r.piece) {
            if (!send_all(fd, body.substr(at, r.piece))) return;
            if (r.pause.count() > 0 && at + r.piece < body.size() && !wait_idle(fd, static_cast<int>(r.pause.count())))
                return;
        }
    }

    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    // Guards workers_, routes_ and hits_, which the acceptor, the workers and the test thread
    // share. port_ needs no lock, as it is set before the first thread starts.
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> hits_;
};

}  // namespace updates_test
