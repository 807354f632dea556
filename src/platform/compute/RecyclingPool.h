#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace framewell::platform::compute {

// Hands out objects as ordinary shared pointers that return to the pool,
// instead of being deleted, when their last owner lets go; the pool then
// resets them (dropping whatever they reference) and keeps them for the
// next `take`. The shared pointers' control blocks come from a free list
// of the pool's own. Once as many objects have been out at once as will
// ever be, taking and returning allocate nothing.
//
// Everything a returned object references is released at the moment it
// returns, so weak pointers to the object expire as they would on delete.
// Safe from any thread; objects may outlive the pool.
template <typename T>
class RecyclingPool {
public:
    // `reset` runs on a returning object, outside the pool's lock.
    // At most `maximumIdle` objects wait; an idle object not taken again
    // within `staleAfterTakes` takes is deleted.
    RecyclingPool(void (*reset)(T&), std::size_t maximumIdle, std::uint64_t staleAfterTakes)
        : state_(new State(reset, maximumIdle, staleAfterTakes)) {}

    ~RecyclingPool() { state_->close(); }
    RecyclingPool(const RecyclingPool&) = delete;
    RecyclingPool& operator=(const RecyclingPool&) = delete;

    // The idle object `matches` accepts that has waited longest, handed
    // out again; null when none waits (the caller makes one and hands it
    // out with `adopt`). Taking the longest-waiting one keeps every idle
    // object in use, so none goes stale while a steady load needs it.
    template <typename Match>
    std::shared_ptr<T> take(Match&& matches) {
        state_->dropStale();
        std::unique_ptr<T> object = state_->takeIdle(matches);
        return object ? adopt(std::move(object)) : nullptr;
    }

    // Hands out a new object that returns here when its last owner lets go.
    std::shared_ptr<T> adopt(std::unique_ptr<T> object) {
        if (!object) {
            return nullptr;
        }
        return std::shared_ptr<T>(object.release(), Return{state_}, BlockAllocator<T>{state_});
    }

    // Puts a new object to wait here, as if it had been out and returned;
    // false when the pool is full.
    bool addIdle(std::unique_ptr<T> object) { return state_->addIdle(std::move(object)); }

    // Objects waiting to be taken again.
    std::size_t idleCount() const { return state_->idleCount(); }

private:
    // Lives while the pool or any control block it handed out does.
    class State {
    public:
        State(void (*reset)(T&), std::size_t maximumIdle, std::uint64_t staleAfterTakes)
            : reset_(reset), maximumIdle_(maximumIdle), staleAfterTakes_(staleAfterTakes) {
            idle_.reserve(maximumIdle);
            // Control blocks outnumber objects: a block stays while weak
            // pointers to its object do.
            freeBlocks_.reserve(maximumIdle * 4 + 16);
        }

        void retainBlock() { references_.fetch_add(1, std::memory_order_relaxed); }
        void release() {
            if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                delete this;
            }
        }

        // The pool is gone: idle objects go, returning ones are deleted.
        void close() {
            std::vector<Idle> idle;
            {
                std::lock_guard lock(mutex_);
                closed_ = true;
                idle.swap(idle_);
            }
            idle.clear();
            release();
        }

        template <typename Match>
        std::unique_ptr<T> takeIdle(Match& matches) {
            std::lock_guard lock(mutex_);
            ++takes_;
            std::size_t chosen = idle_.size();
            for (std::size_t i = 0; i < idle_.size(); ++i) {
                if ((chosen == idle_.size() || idle_[i].returnedAt < idle_[chosen].returnedAt) &&
                    matches(static_cast<const T&>(*idle_[i].object))) {
                    chosen = i;
                }
            }
            if (chosen == idle_.size()) {
                return nullptr;
            }
            std::unique_ptr<T> object = std::move(idle_[chosen].object);
            idle_[chosen] = std::move(idle_.back());
            idle_.pop_back();
            return object;
        }

        std::size_t idleCount() {
            std::lock_guard lock(mutex_);
            return idle_.size();
        }

        bool addIdle(std::unique_ptr<T> object) {
            std::lock_guard lock(mutex_);
            if (!object || closed_ || idle_.size() >= maximumIdle_) {
                return false;
            }
            idle_.push_back({std::move(object), takes_});
            return true;
        }

        // Deletes idle objects nobody took for a long while (a picture size
        // no longer in use), one at a time so no object dies under the lock.
        void dropStale() {
            for (;;) {
                std::unique_ptr<T> stale;
                {
                    std::lock_guard lock(mutex_);
                    for (std::size_t i = 0; i < idle_.size(); ++i) {
                        if (takes_ - idle_[i].returnedAt > staleAfterTakes_) {
                            stale = std::move(idle_[i].object);
                            idle_[i] = std::move(idle_.back());
                            idle_.pop_back();
                            break;
                        }
                    }
                }
                if (!stale) {
                    return;
                }
            }
        }

        void giveBack(T* returning) {
            std::unique_ptr<T> object(returning);
            reset_(*object);
            {
                std::lock_guard lock(mutex_);
                if (!closed_ && idle_.size() < maximumIdle_) {
                    idle_.push_back({std::move(object), takes_});
                }
            }
        }

        void* allocateBlock(std::size_t bytes) {
            {
                std::lock_guard lock(mutex_);
                if (blockSize_ == 0) {
                    blockSize_ = bytes;
                }
                if (bytes == blockSize_ && !freeBlocks_.empty()) {
                    void* block = freeBlocks_.back();
                    freeBlocks_.pop_back();
                    return block;
                }
            }
            return ::operator new(bytes);
        }

        void freeBlock(void* block, std::size_t bytes) {
            {
                std::lock_guard lock(mutex_);
                if (!closed_ && bytes == blockSize_ && freeBlocks_.size() < freeBlocks_.capacity()) {
                    freeBlocks_.push_back(block);
                    return;
                }
            }
            ::operator delete(block);
        }

    private:
        struct Idle {
            std::unique_ptr<T> object;
            std::uint64_t returnedAt = 0;
        };

        ~State() {
            for (void* block : freeBlocks_) {
                ::operator delete(block);
            }
        }

        void (*reset_)(T&);
        const std::size_t maximumIdle_;
        const std::uint64_t staleAfterTakes_;
        // The pool's own reference plus one per control block handed out.
        std::atomic<long> references_{1};
        std::mutex mutex_;
        std::vector<Idle> idle_;
        std::vector<void*> freeBlocks_;
        std::size_t blockSize_ = 0;
        std::uint64_t takes_ = 0;
        bool closed_ = false;
    };

    struct Return {
        State* state;
        void operator()(T* object) const { state->giveBack(object); }
    };

    // Allocates the control blocks of handed-out pointers from the pool's
    // free list; each block holds the pool's state alive.
    template <typename U>
    struct BlockAllocator {
        using value_type = U;
        State* state;

        explicit BlockAllocator(State* s) : state(s) {}
        template <typename V>
        BlockAllocator(const BlockAllocator<V>& other) : state(other.state) {}

        U* allocate(std::size_t n) {
            auto* block = static_cast<U*>(state->allocateBlock(n * sizeof(U)));
            state->retainBlock();
            return block;
        }
        void deallocate(U* block, std::size_t n) {
            state->freeBlock(block, n * sizeof(U));
            state->release();
        }
        template <typename V>
        bool operator==(const BlockAllocator<V>& other) const {
            return state == other.state;
        }
    };

    State* state_;
};

}  // namespace framewell::platform::compute
