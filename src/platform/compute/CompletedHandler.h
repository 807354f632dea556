#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace framewell::platform::compute {

class CommandBuffer;

// A callable run once a command buffer has completed or failed. Unlike a
// std::function, a callable of up to `inlineSize` bytes (a few shared
// pointers and numbers) is kept inside the handler, so handing one over
// every frame allocates nothing; a larger one is boxed on the heap.
class CompletedHandler {
public:
    static constexpr std::size_t inlineSize = 64;

    CompletedHandler() = default;

    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, CompletedHandler> &&
                                                      std::is_invocable_v<std::decay_t<F>&, const CommandBuffer&>>>
    CompletedHandler(F&& callable) {  // NOLINT(google-explicit-constructor): used like a std::function
        using Callable = std::decay_t<F>;
        if constexpr (fitsInline<Callable>()) {
            ::new (static_cast<void*>(storage_)) Callable(std::forward<F>(callable));
            ops_ = &inlineOps<Callable>;
        } else {
            ::new (static_cast<void*>(storage_)) Boxed<Callable>(std::make_unique<Callable>(std::forward<F>(callable)));
            ops_ = &inlineOps<Boxed<Callable>>;
        }
    }

    CompletedHandler(CompletedHandler&& other) noexcept { moveFrom(other); }
    CompletedHandler& operator=(CompletedHandler&& other) noexcept {
        if (this != &other) {
            destroy();
            moveFrom(other);
        }
        return *this;
    }
    CompletedHandler(const CompletedHandler&) = delete;
    CompletedHandler& operator=(const CompletedHandler&) = delete;
    ~CompletedHandler() { destroy(); }

    explicit operator bool() const { return ops_ != nullptr; }
    void operator()(const CommandBuffer& buffer) const {
        if (ops_ != nullptr) {
            ops_->invoke(storage_, buffer);
        }
    }

private:
    struct Ops {
        void (*invoke)(void* storage, const CommandBuffer& buffer);
        void (*relocate)(void* from, void* to) noexcept;
        void (*destroy)(void* storage) noexcept;
    };

    template <typename Callable>
    struct Boxed {
        std::unique_ptr<Callable> callable;
        void operator()(const CommandBuffer& buffer) const { (*callable)(buffer); }
    };

    template <typename Callable>
    static constexpr bool fitsInline() {
        return sizeof(Callable) <= inlineSize && alignof(Callable) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<Callable>;
    }

    template <typename Callable>
    static constexpr Ops inlineOps{
        [](void* storage, const CommandBuffer& buffer) { (*static_cast<Callable*>(storage))(buffer); },
        [](void* from, void* to) noexcept {
            auto* source = static_cast<Callable*>(from);
            ::new (to) Callable(std::move(*source));
            source->~Callable();
        },
        [](void* storage) noexcept { static_cast<Callable*>(storage)->~Callable(); },
    };

    void moveFrom(CompletedHandler& other) noexcept {
        ops_ = std::exchange(other.ops_, nullptr);
        if (ops_ != nullptr) {
            ops_->relocate(other.storage_, storage_);
        }
    }

    void destroy() noexcept {
        if (ops_ != nullptr) {
            std::exchange(ops_, nullptr)->destroy(storage_);
        }
    }

    // Mutable: a handler may keep state between calls, as a std::function's may.
    alignas(std::max_align_t) mutable std::byte storage_[inlineSize];
    const Ops* ops_ = nullptr;
};

}  // namespace framewell::platform::compute
