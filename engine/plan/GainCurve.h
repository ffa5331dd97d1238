#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace trevanta
{
    /** std::allocator, except that an element made without a value (by resize or the size
        constructor) is left unwritten instead of being set to zero. For buffers of tens of
        megabytes whose every element is written before it is read: setting them to zero
        first is a whole pass over fresh memory on one thread. */
    template <typename T>
    struct UnwrittenOnResizeAllocator : std::allocator<T>
    {
        template <typename U>
        struct rebind
        {
            using other = UnwrittenOnResizeAllocator<U>;
        };

        UnwrittenOnResizeAllocator() noexcept = default;

        template <typename U>
        UnwrittenOnResizeAllocator (const UnwrittenOnResizeAllocator<U>&) noexcept {}

        template <typename U>
        void construct (U* p) noexcept (std::is_nothrow_default_constructible_v<U>)
        {
            ::new ((void*) p) U;
        }

        template <typename U, typename... Args>
        void construct (U* p, Args&&... args)
        {
            ::new ((void*) p) U (std::forward<Args> (args)...);
        }
    };

    /** A gain per 32-sample bin. Growing it with resize leaves the new values unwritten:
        whoever grows it writes every one of them. */
    using GainCurve = std::vector<float, UnwrittenOnResizeAllocator<float>>;
}
