#pragma once

#include <AK/Assertions.h>
#include <AK/Platform.h>
#include <AK/StdLibExtras.h>
#include <AK/Types.h>
#include <bit>
#include <cstddef>

namespace AK {

class IntrusiveListNode;

namespace Detail {

    struct IntrusiveListStorage {
        IntrusiveListNode* first{nullptr};
        IntrusiveListNode* last{nullptr};
    };

}

// The link an element carries to sit in an IntrusiveList: the list that holds
// it and its neighbours there. An element that dies leaves its list.
class IntrusiveListNode {
    AK_MAKE_NONCOPYABLE(IntrusiveListNode);
    AK_MAKE_NONMOVABLE(IntrusiveListNode);

public:
    IntrusiveListNode() = default;

    ~IntrusiveListNode()
    {
        if (is_in_list())
            remove();
    }

    bool is_in_list() const { return m_storage != nullptr; }

    void remove()
    {
        VERIFY(m_storage);
        (m_previous ? m_previous->m_next : m_storage->first) = m_next;
        (m_next ? m_next->m_previous : m_storage->last) = m_previous;
        m_storage = nullptr;
        m_next = nullptr;
        m_previous = nullptr;
    }

private:
    template<typename T, IntrusiveListNode T::*member>
    friend class IntrusiveList;

    Detail::IntrusiveListStorage* m_storage{nullptr};
    IntrusiveListNode* m_next{nullptr};
    IntrusiveListNode* m_previous{nullptr};
};

// A doubly linked list of elements that carry their own links, so that
// linking and unlinking never allocate. The list does not own its elements.
template<typename T, IntrusiveListNode T::*member>
class IntrusiveList {
    AK_MAKE_NONCOPYABLE(IntrusiveList);

public:
    class Iterator {
    public:
        explicit Iterator(IntrusiveListNode* node)
            : m_node(node)
        {
        }

        T& operator*() const { return *owner_of(m_node); }
        T* operator->() const { return owner_of(m_node); }
        bool operator==(Iterator const& other) const { return m_node == other.m_node; }

        Iterator& operator++()
        {
            m_node = m_node->m_next;
            return *this;
        }

    private:
        IntrusiveListNode* m_node;
    };

    IntrusiveList() = default;

    IntrusiveList(IntrusiveList&& other)
        : m_storage(exchange(other.m_storage, {}))
    {
        for (auto* node = m_storage.first; node; node = node->m_next)
            node->m_storage = &m_storage;
    }

    ~IntrusiveList() { clear(); }

    bool is_empty() const { return m_storage.first == nullptr; }
    T* first() const { return owner_of(m_storage.first); }
    T* last() const { return owner_of(m_storage.last); }

    Iterator begin() const { return Iterator{m_storage.first}; }
    Iterator end() const { return Iterator{nullptr}; }

    bool contains(T const& value) const { return (value.*member).m_storage == &m_storage; }

    // Moves the element here from whatever list held it.
    void append(T& value)
    {
        auto& node = value.*member;
        if (node.is_in_list())
            node.remove();
        node.m_storage = &m_storage;
        node.m_previous = m_storage.last;
        (m_storage.last ? m_storage.last->m_next : m_storage.first) = &node;
        m_storage.last = &node;
    }

    void remove(T& value) { (value.*member).remove(); }

    T* take_first()
    {
        auto* node = m_storage.first;
        if (node)
            node->remove();
        return owner_of(node);
    }

    void clear()
    {
        while (m_storage.first)
            m_storage.first->remove();
    }

private:
    static T* owner_of(IntrusiveListNode* node)
    {
        if (!node)
            return nullptr;
        // The platform's C++ ABI represents a pointer to a data member as the
        // member's offset inside its class.
        static_assert(sizeof(member) == sizeof(ptrdiff_t));
        auto offset = std::bit_cast<ptrdiff_t>(member);
        return reinterpret_cast<T*>(reinterpret_cast<u8*>(node) - offset);
    }

    Detail::IntrusiveListStorage m_storage;
};

}

using AK::IntrusiveList;
using AK::IntrusiveListNode;
