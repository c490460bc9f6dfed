// The play buffer that the render workers fill and the output callback plays.
//
// One `RenderBuffer` per render, allocated once at its final length and
// shared (std::shared_ptr) by the preparing caller, the output stream, the
// render thread and the shell; it is freed with its last holder. Frames below
// `ready_frames` are final; the workers only ever write at or above it, so
// the callback plays them while the rest is still being sung.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

inline constexpr double kRenderRate = 48000.0;
inline constexpr uint64_t kRenderRateFrames = 48000;

// The longest render: one hour of song from the start time. A real song is far
// shorter; a damaged project (a note at tick 1e9 is 289 hours at 120 bpm) would
// otherwise ask for hundreds of gigabytes before a single sample is sung.
inline constexpr uint64_t kMaxRenderFrames = uint64_t{3600} * kRenderRateFrames;
// The text of a render that would pass that length; no buffer is allocated.
inline constexpr const char* kRenderTooLongText = "The song is too long to render (more than 60 minutes from here)";

// Storage that starts as zeros without being written: a large block comes from
// calloc, which hands out fresh zero pages, so a 70 MB buffer for a 3-minute
// song costs no 70 MB of writes (and page faults) before the sound can start;
// each page is touched first by the phrase mixed into it. Growing a vector in
// place (within its capacity) leaves the new elements unset, so code that
// grows a sample vector it did not just allocate fills the new part itself.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        void* p = std::calloc(n, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }
    template <class U>
    void construct(U*) noexcept {}  // calloc's zeros are the value
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept {
        return true;
    }
};
using SampleVector = std::vector<float, ZeroedAllocator<float>>;

// The play buffer. Shared (std::shared_ptr) by the preparing caller, the output
// stream, the render thread and the shell; freed with the last holder.
struct RenderBuffer {
    // Guards `samples` between writers: workers hold it while adding one block
    // of a finished phrase; the export holds it to take the samples out. The
    // output callback reads only frames below `ready_frames`, which no writer
    // touches any more, so it never takes the lock.
    std::mutex lock;
    // Interleaved stereo at 48000 Hz, exactly 2 * total_frames values.
    SampleVector samples;
    // Frames [0, ready_frames) are final; only raised, never above total_frames.
    std::atomic<uint64_t> ready_frames{0};
    // Written by the output callback after each device block; read by the shell.
    std::atomic<uint64_t> played_frames{0};
    uint64_t total_frames = 0;  // fixed at creation
    // Set once by the holder to stop a playback; read by the workers and the callback.
    std::atomic<bool> stop{false};
    bool looping = false;  // fixed at creation
};
