// A one-message channel between a worker thread and the user-interface thread.
//
// Each feed fetch and each download sends exactly one result. The worker owns
// the Sender, the user-interface thread the Receiver; `try_receive` never
// waits. Dropping the Receiver (a cancelled download) makes the worker's later
// `send` fail quietly; a Sender dropped without sending shows as `Gone`.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace updates {

template <class T>
class Receiver;

namespace channel_detail {
template <class T>
struct Shared {
    std::mutex mutex;
    std::optional<T> message;
    bool sender_gone = false;
    bool receiver_gone = false;
};
}  // namespace channel_detail

template <class T>
class Sender {
public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            close();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { close(); }

    // Hands the one message over. False when the receiver is gone (the message
    // is dropped) or a message was sent already.
    bool send(T message) {
        if (!shared_) return false;
        std::lock_guard lock(shared_->mutex);
        if (shared_->receiver_gone || shared_->message) return false;
        shared_->message.emplace(std::move(message));
        return true;
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Sender(std::shared_ptr<channel_detail::Shared<T>> s) : shared_(std::move(s)) {}
    void close() {
        if (!shared_) return;
        std::lock_guard lock(shared_->mutex);
        shared_->sender_gone = true;
    }
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

// What one look at the channel found.
enum class Look { Waiting, Gone, Message };

template <class T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Takes the message when there is one (Look::Message, `out` set); Gone when
    // the sender ended without one; Waiting otherwise. Never blocks for long:
    // the lock is only held by the other side while it moves one message in.
    Look try_receive(std::optional<T>& out) {
        if (!shared_) return Look::Gone;
        std::lock_guard lock(shared_->mutex);
        if (shared_->message) {
            out = std::move(shared_->message);
            shared_->message.reset();
            shared_->sender_gone = true;  // one message per channel
            return Look::Message;
        }
        return shared_->sender_gone ? Look::Gone : Look::Waiting;
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> s) : shared_(std::move(s)) {}
    void close() {
        if (!shared_) return;
        std::lock_guard lock(shared_->mutex);
        shared_->receiver_gone = true;
        shared_->message.reset();
    }
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto shared = std::make_shared<channel_detail::Shared<T>>();
    return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace updates
