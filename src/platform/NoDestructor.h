// NoDestructor.h: CNoDestructor<T>, a T whose destructor never runs, for the objects that
// must stay usable while the module's statics are destroyed and after it: a host's exit code
// may still log once the library's statics are gone, and the order in which the statics of
// different files are destroyed is not known.
//
// - At namespace scope, a T with a constexpr constructor (std::mutex, a table of plain data)
//   is constant-initialised: it works before any dynamic initialisation of the module has
//   run, at load and at unload alike, whatever the order of the module's files.
// - As a function's static it is made at the first call (thread-safe, as any such static),
//   so nothing is made, nor allocated, until something uses it.
// - What it owns is never given back. That suits a lock, plain data, and a record of the
//   test build (its library is never unloaded). A static that owns memory and must give it
//   back when the library is unloaded (dlclose, FreeLibrary), so that an unloaded library
//   leaves nothing behind, is not one for it: such a static is destroyed as usual and put
//   back empty afterwards (see module/ModuleStatics.cpp).
#pragma once

#include <type_traits>
#include <utility>

template <typename T, bool = std::is_trivially_destructible<T>::value>
class CNoDestructorStorage {
protected:
    template <typename... TArgs>
    constexpr explicit CNoDestructorStorage(TArgs&&... args)
        : m_value(std::forward<TArgs>(args)...) {}
    // Ends nothing: the union's member is never destroyed.
    ~CNoDestructorStorage() {}

    union {
        T m_value;
    };
};

// A T without a destructor of its own needs no union, and the holder stays trivially
// destroyed: nothing is registered to run at exit.
template <typename T>
class CNoDestructorStorage<T, true> {
protected:
    template <typename... TArgs>
    constexpr explicit CNoDestructorStorage(TArgs&&... args)
        : m_value(std::forward<TArgs>(args)...) {}

    T m_value;
};

template <typename T>
class CNoDestructor : private CNoDestructorStorage<T> {
public:
    // Makes the T from args (none: its default constructor).
    template <typename... TArgs>
    constexpr explicit CNoDestructor(TArgs&&... args)
        : CNoDestructorStorage<T>(std::forward<TArgs>(args)...) {}
    CNoDestructor(const CNoDestructor&) = delete;
    CNoDestructor& operator=(const CNoDestructor&) = delete;

    T& operator*() { return this->m_value; }
    const T& operator*() const { return this->m_value; }
    T* operator->() { return &this->m_value; }
    const T* operator->() const { return &this->m_value; }
    T* Get() { return &this->m_value; }
};
